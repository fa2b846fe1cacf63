#pragma once
// The program keeps its texts as bytes (UTF-8 for its own texts; a settings value keeps
// whatever bytes the file holds). Windows shows UTF-16: the binding converts here only.

#include <string>
#include <string_view>

namespace ui::win32 {

// For display. Bytes that are not UTF-8 (a value a Japanese system wrote in its own code
// page) are read in the system's code page instead of being shown as replacement marks.
std::wstring Wide(std::string_view bytes);
// What the user typed, as the program's bytes.
std::string Bytes(std::wstring_view text);
// The URL for the ANSI shell call: the program's text in the system's code page; bytes
// that are not UTF-8 go unchanged.
std::string AnsiBytes(std::string_view bytes);

}  // namespace ui::win32
