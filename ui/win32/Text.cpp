#include "ui/win32/Text.h"

#include <windows.h>

namespace ui::win32 {

namespace {

std::wstring Decode(UINT codePage, DWORD flags, std::string_view bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int length = ::MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(codePage, flags, bytes.data(), size, text.data(), length);
  return text;
}

std::string Encode(UINT codePage, std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      ::WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string bytes(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(codePage, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

bool IsUtf8(std::string_view bytes) {
  return bytes.empty() || ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                                static_cast<int>(bytes.size()), nullptr, 0) > 0;
}

}  // namespace

std::wstring Wide(std::string_view bytes) {
  if (IsUtf8(bytes)) return Decode(CP_UTF8, 0, bytes);
  return Decode(CP_ACP, 0, bytes);
}

std::string Bytes(std::wstring_view text) {
  return Encode(CP_UTF8, text);
}

std::string AnsiBytes(std::string_view bytes) {
  if (!IsUtf8(bytes)) return std::string(bytes);
  return Encode(CP_ACP, Decode(CP_UTF8, 0, bytes));
}

}  // namespace ui::win32
