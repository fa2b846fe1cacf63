#pragma once
// The main window on Windows: the frame with its menu bar and the fixed client area, the
// first showing (also after a minimised start), the close requests, the system's log-off
// and shutdown messages, and the event loop. The frame is owned by an application window
// of no size that carries the taskbar entry under the application title, so the entry
// reads "DU Rorez 9212" while the frame keeps its own caption.

#include <windows.h>

#include <array>
#include <memory>

#include "app/MainForm.h"
#include "ui/win32/FormBinding.h"
#include "ui/win32/Win32Platform.h"

namespace ui::win32 {

class MainWindow {
 public:
  MainWindow(app::TForm1& form, Win32Platform& platform, HINSTANCE instance);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  HWND Handle() const { return window_; }
  // Shows the window as the start-up's show command asks (FormShow first; after a
  // minimised start, at the first restore) and runs the event loop until the quit request.
  void Run(int showCommand);

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleApplication(UINT message, WPARAM wParam, LPARAM lParam);
  void Minimise();
  void Restore();
  void PlaceCentred();
  // The frame's outer size for the design's client area at dpi.
  SIZE FrameSize(int dpi) const;
  // Sizes the frame around the scaled client area, its top-left where it is, correcting
  // by what the system made of the estimate (a wrapped menu bar, a theme's frame).
  void FitFrame();
  // The icons at the sizes the DPI asks for, on the frame and the taskbar entry.
  void SetIcons(int dpi);
  void DpiChanged(int dpi, const RECT& suggested);
  void FirstShow();
  void FocusFirst();

  app::TForm1& form_;
  Win32Platform& platform_;
  HWND application_ = nullptr;
  HWND window_ = nullptr;
  HWND focus_ = nullptr;
  std::unique_ptr<FormBinding> binding_;
  std::array<HICON, 2> icons_{};  // small, big
};

}  // namespace ui::win32
