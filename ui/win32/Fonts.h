#pragma once

#include <windows.h>

#include "controls/Control.h"
#include "ui/win32/Dpi.h"

namespace ui::win32 {

// A design font: its first installed family (the named Japanese face, else its
// substitute), at its pixel height in the scale's pixels, Shift-JIS. With none installed
// the system maps the request to its own Japanese font. Made once per face and height.
HFONT FontOf(const controls::Font& font, const Scale& scale);

// The window's font, which every control uses unless it names its own.
void SetWindowFont(const controls::Font& font, const Scale& scale);
HFONT WindowFont();
// The window's font at 96 dpi, whose text widths the layout was made for.
HFONT DesignWindowFont();

}  // namespace ui::win32
