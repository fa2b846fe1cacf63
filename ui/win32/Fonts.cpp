#include "ui/win32/Fonts.h"

namespace ui::win32 {

namespace {

HFONT Make(const wchar_t* face, BYTE pitch) {
  return ::CreateFontW(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       static_cast<DWORD>(pitch | FF_MODERN), face);
}

}  // namespace

HFONT WindowFont() {
  // "ＭＳ Ｐゴシック"
  static const HFONT font = Make(L"\xFF2D\xFF33 \xFF30\x30B4\x30B7\x30C3\x30AF", VARIABLE_PITCH);
  return font;
}

HFONT FixedFont() {
  // "ＭＳ ゴシック"
  static const HFONT font = Make(L"\xFF2D\xFF33 \x30B4\x30B7\x30C3\x30AF", FIXED_PITCH);
  return font;
}

}  // namespace ui::win32
