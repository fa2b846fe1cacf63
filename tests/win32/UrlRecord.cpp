// Stands in for the browser in the wine prefix of the Windows checks: the prefix's http
// handler runs it with the URL as its one argument, and it appends the argument's bytes
// exactly (UTF-8) and a line end to the file named by URLRECORD_FILE.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  const char* file = std::getenv("URLRECORD_FILE");
  if (arguments == nullptr || count < 2 || file == nullptr) return 2;
  const std::wstring url = arguments[1];
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, url.data(), static_cast<int>(url.size()),
                                           nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, url.data(), static_cast<int>(url.size()), bytes.data(), length,
                        nullptr, nullptr);
  std::FILE* out = std::fopen(file, "ab");
  if (out == nullptr) return 1;
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fputc('\n', out);
  std::fclose(out);
  return 0;
}
