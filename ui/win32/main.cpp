// The Windows program entry: the application, the main window, the event loop.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <objbase.h>

#include "app/MainForm.h"
#include "ui/win32/MainWindow.h"
#include "ui/win32/Win32Platform.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  // The image codec and the shell's URL launch want COM on this thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX controls{
      sizeof controls, ICC_TAB_CLASSES | ICC_BAR_CLASSES | ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  {
    ui::win32::Win32Platform platform;
    app::TForm1 form(platform);  // every control with its design values
    ui::win32::MainWindow window(form, platform, instance);
    form.Create();  // FormCreate, before the window is displayed
    if (!form.Closed()) window.Run(showCommand);
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  // A run that ends by closing the window ends with exit code 0.
  return 0;
}
