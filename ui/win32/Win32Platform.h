#pragma once
// The desktop on Windows: message boxes, the shell's URL launch, the quit request.

#include <windows.h>

#include "app/Platform.h"

namespace ui::win32 {

class Win32Platform : public app::Platform {
 public:
  // The owner of the URL launch; the message boxes are the application's own.
  void SetWindow(HWND window) { window_ = window; }

  void ShowMessage(const std::string& caption, app::MessageIcon icon,
                   const std::string& text) override;
  bool OpenUrl(const std::string& url) override;
  void Quit() override;
  std::string ExecutablePath() override;

 private:
  HWND window_ = nullptr;
};

}  // namespace ui::win32
