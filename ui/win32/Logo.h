#pragma once

#include <windows.h>

namespace ui::win32 {

// The maker's logo from the program's resources, decoded by the system's image codec;
// nullptr when it cannot be decoded (the picture then stays empty).
HBITMAP LogoBitmap();

}  // namespace ui::win32
