#pragma once
// The window's one map from design pixels to device pixels. The layout is drawn at 96 dots
// per inch; at another DPI every position, size and font height is multiplied by dpi / 96.
// Edges are scaled, not sizes, so neighbours that touch at 96 dpi touch at every DPI, and
// rounded down, so a 1-pixel inset (an indicator inside its frame) stays 1 pixel at 150 %.

#include <windows.h>

#include "controls/Control.h"

namespace ui::win32 {

inline constexpr int kDesignDpi = 96;

class Scale {
 public:
  explicit Scale(int dpi = kDesignDpi) : dpi_(dpi > 0 ? dpi : kDesignDpi) {}
  int Dpi() const { return dpi_; }
  // A length or position in device pixels.
  int operator()(int design) const { return design * dpi_ / kDesignDpi; }
  // The design rectangle (left, top, width, height) in device pixels, by its edges.
  RECT Of(const controls::Rect& design) const;

 private:
  int dpi_;
};

// The DPI the window is drawn at: GetDpiForWindow (Windows 10 1607 and later), else the
// screen's LOGPIXELSX.
int DpiOf(HWND window);

// The outer rectangle of a window whose client area is client, at dpi:
// AdjustWindowRectExForDpi (Windows 10 1607 and later), else AdjustWindowRectEx.
RECT FrameAround(const RECT& client, DWORD style, bool menu, DWORD exStyle, int dpi);

}  // namespace ui::win32
