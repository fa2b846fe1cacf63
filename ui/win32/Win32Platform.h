#pragma once
// The desktop on Windows: message boxes, the shell's URL launch, the quit request.

#include <windows.h>

#include "app/Platform.h"

namespace ui::win32 {

class Win32Platform : public app::Platform {
 public:
  // The owner of the URL launch; the message boxes are the application's own.
  void SetWindow(HWND window) { window_ = window; }
  // The system goes ahead with a log-off or shutdown: nobody may be there to close a
  // box, so a message goes to the error output instead.
  void SetUnattended(bool unattended) { unattended_ = unattended; }

  void ShowMessage(const std::string& caption, app::MessageIcon icon,
                   const std::string& text) override;
  bool OpenUrl(const std::string& url) override;
  void Quit() override;
  std::string ExecutablePath() override;

 private:
  HWND window_ = nullptr;
  bool unattended_ = false;
};

}  // namespace ui::win32
