// Reads message boxes for the Windows checks under wine, where a box's text is drawn, not
// visible to X: prints the text of every visible dialog whose caption is the one argument,
// one line each (UTF-8), and ends with exit code 1 when there is none.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& text) {
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                        length, nullptr, nullptr);
  return bytes;
}

std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

struct Search {
  std::wstring caption;
  std::vector<std::wstring> texts;
};

// The box's message is its one static control with text (the icon's has none).
BOOL CALLBACK VisitChild(HWND child, LPARAM data) {
  auto* text = reinterpret_cast<std::wstring*>(data);
  if (ClassOf(child) == L"Static" && ::GetWindowTextLengthW(child) > 0) *text = TextOf(child);
  return TRUE;
}

BOOL CALLBACK VisitTop(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  if (::IsWindowVisible(window) && ClassOf(window) == L"#32770" &&
      TextOf(window) == search->caption) {
    std::wstring text;
    ::EnumChildWindows(window, VisitChild, reinterpret_cast<LPARAM>(&text));
    search->texts.push_back(text);
  }
  return TRUE;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr || count != 2) return 2;
  Search search{arguments[1], {}};
  ::EnumWindows(VisitTop, reinterpret_cast<LPARAM>(&search));
  std::string out;
  for (const std::wstring& text : search.texts) out += Utf8(text) + "\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()),
              &written, nullptr);
  return search.texts.empty() ? 1 : 0;
}
