#include "ui/win32/Fonts.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ui/win32/Text.h"

namespace ui::win32 {

namespace {

int CALLBACK Found(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool Installed(const std::wstring& family) {
  LOGFONTW query{};
  query.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(query.lfFaceName, family.c_str(), LF_FACESIZE);
  bool found = false;
  HDC dc = ::GetDC(nullptr);
  ::EnumFontFamiliesExW(dc, &query, Found, reinterpret_cast<LPARAM>(&found), 0);
  ::ReleaseDC(nullptr, dc);
  return found;
}

HFONT window = nullptr;
HFONT design = nullptr;

}  // namespace

HFONT FontOf(const controls::Font& font, const Scale& scale) {
  // Kept for the program's life: a change of DPI makes the fonts of the new height, and a
  // window may still hold an old one until it is given the new.
  const int height = scale(font.pixelHeight);
  static std::map<std::pair<std::vector<std::string>, int>, HFONT> made;
  HFONT& handle = made[{font.families, height}];
  if (handle != nullptr) return handle;
  std::wstring face = font.families.empty() ? std::wstring() : Wide(font.families.front());
  for (const std::string& family : font.families) {
    if (Installed(Wide(family))) {
      face = Wide(family);
      break;
    }
  }
  const BYTE pitch = font.fixedPitch ? FIXED_PITCH : VARIABLE_PITCH;
  handle = ::CreateFontW(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         static_cast<DWORD>(pitch | FF_MODERN), face.c_str());
  return handle;
}

void SetWindowFont(const controls::Font& font, const Scale& scale) {
  window = FontOf(font, scale);
  design = FontOf(font, Scale());
}

HFONT DesignWindowFont() {
  return design != nullptr ? design : WindowFont();
}

HFONT WindowFont() {
  return window != nullptr ? window : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

}  // namespace ui::win32
