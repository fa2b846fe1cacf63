#pragma once

#include <windows.h>

#include "controls/Control.h"

namespace ui::win32 {

// A design font: its first installed family (the named Japanese face, else its
// substitute), at its pixel height, Shift-JIS. With none installed the system maps the
// request to its own Japanese font.
HFONT FontOf(const controls::Font& font);

// The window's font, which every control uses unless it names its own.
void SetWindowFont(const controls::Font& font);
HFONT WindowFont();

}  // namespace ui::win32
