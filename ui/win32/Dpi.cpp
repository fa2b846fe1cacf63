#include "ui/win32/Dpi.h"

namespace ui::win32 {

namespace {

// The Windows 10 calls, looked up once; absent on older systems (and in some wine
// versions), where the fallbacks below serve.
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using AdjustForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

template <typename F>
F User32Function(const char* name) {
  HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return nullptr;
  // GetProcAddress returns a generic function pointer; the type is the documented one.
  return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(user32, name)));
}

}  // namespace

RECT Scale::Of(const controls::Rect& design) const {
  const Scale& s = *this;
  return RECT{s(design.left), s(design.top), s(design.left + design.width),
              s(design.top + design.height)};
}

int DpiOf(HWND window) {
  static const auto forWindow = User32Function<GetDpiForWindowFn>("GetDpiForWindow");
  if (forWindow != nullptr && window != nullptr) {
    const UINT dpi = forWindow(window);
    if (dpi != 0) return static_cast<int>(dpi);
  }
  HDC screen = ::GetDC(nullptr);
  const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSX) : kDesignDpi;
  if (screen != nullptr) ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kDesignDpi;
}

RECT FrameAround(const RECT& client, DWORD style, bool menu, DWORD exStyle, int dpi) {
  static const auto forDpi = User32Function<AdjustForDpiFn>("AdjustWindowRectExForDpi");
  RECT outer = client;
  if (forDpi != nullptr &&
      forDpi(&outer, style, menu ? TRUE : FALSE, exStyle, static_cast<UINT>(dpi)) != FALSE) {
    return outer;
  }
  outer = client;
  ::AdjustWindowRectEx(&outer, style, menu ? TRUE : FALSE, exStyle);
  return outer;
}

}  // namespace ui::win32
