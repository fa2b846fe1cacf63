#include "ui/win32/Win32Platform.h"

#include <shellapi.h>

#include <cstdint>

#include "settings/IniNames.h"
#include "ui/win32/Text.h"

namespace ui::win32 {

void Win32Platform::ShowMessage(const std::string& caption, app::MessageIcon icon,
                                const std::string& text) {
  // The stop icon and the error icon are one picture on Windows.
  UINT style = MB_OK | MB_SETFOREGROUND;
  style |= icon == app::MessageIcon::Stop ? MB_ICONSTOP : MB_ICONERROR;
  // Owned by the window, which takes no input meanwhile; the box's own loop still
  // delivers the timers' ticks. Not owned while the window is hidden (before the first
  // showing or after the close), so the box is not hidden with it.
  HWND owner = window_ != nullptr && ::IsWindowVisible(window_) ? window_ : nullptr;
  ::MessageBoxW(owner, Wide(text).c_str(), Wide(caption).c_str(),
                owner == nullptr ? style | MB_TASKMODAL : style);
}

bool Win32Platform::OpenUrl(const std::string& url) {
  const std::string file = AnsiBytes(url);
  const HINSTANCE result =
      ::ShellExecuteA(window_, "open", file.c_str(), nullptr, nullptr, SW_SHOW);
  return reinterpret_cast<std::uintptr_t>(result) > 32;
}

void Win32Platform::Quit() {
  ::PostQuitMessage(0);
}

std::string Win32Platform::ExecutablePath() {
  return settings::ExecutablePath();
}

}  // namespace ui::win32
