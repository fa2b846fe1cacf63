#pragma once
// What the Windows checks' readers of another program's windows share: a window's class,
// text as UTF-8, the one argument and the lines they print.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <vector>

namespace wintext {

inline std::string Utf8(const std::wstring& text) {
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                        length, nullptr, nullptr);
  return bytes;
}

inline std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

// The command line's one argument; false when there is not exactly one.
inline bool OneArgument(std::wstring& argument) {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr || count != 2) return false;
  argument = arguments[1];
  return true;
}

// The lines on standard output in UTF-8, each ended by "\n".
inline void PrintLines(const std::vector<std::wstring>& lines) {
  std::string out;
  for (const std::wstring& line : lines) out += Utf8(line) + "\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()),
              &written, nullptr);
}

// What a reader looks for (the caption, its one argument) and what it found.
struct Search {
  std::wstring caption;
  bool found = false;
  std::vector<std::wstring> texts;
};

// A reader's run: every top-level window goes through visit with the Search, then the
// texts found are printed. Exit code 0, 1 when visit found no window, 2 for a bad command
// line.
inline int Read(WNDENUMPROC visit) {
  Search search;
  if (!OneArgument(search.caption)) return 2;
  ::EnumWindows(visit, reinterpret_cast<LPARAM>(&search));
  PrintLines(search.texts);
  return search.found ? 0 : 1;
}

}  // namespace wintext
