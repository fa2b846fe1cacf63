#pragma once

#include <windows.h>

namespace ui::win32 {

// The window's font and Memo1's fixed-pitch one: the named Japanese faces, 13 px,
// Shift-JIS; where a face is missing the system maps the request to its Japanese font.
HFONT WindowFont();
HFONT FixedFont();

}  // namespace ui::win32
