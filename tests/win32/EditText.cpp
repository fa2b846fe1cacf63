// Reads the text boxes of a window for the Windows checks under wine, where their text is
// drawn, not visible to X: prints the text of every edit control in the visible windows
// whose caption starts with the one argument, one line each (UTF-8), in creation order.
// The text comes from the program itself (WM_GETTEXT), so it shows the keys it has taken
// in. Exit code 1 when there is no such window.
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

// Another process's window: its text is asked of its owner, at most a second.
std::wstring TextOf(HWND window) {
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 1000, &length)) {
    return L"";
  }
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  DWORD_PTR copied = 0;
  ::SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 1000, &copied);
  text.resize(static_cast<std::size_t>(copied));
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

struct Search {
  std::wstring caption;
  bool found = false;
  std::vector<std::wstring> texts;
};

BOOL CALLBACK VisitChild(HWND child, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  if (ClassOf(child) == L"Edit") search->texts.push_back(TextOf(child));
  return TRUE;
}

BOOL CALLBACK VisitTop(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  if (::IsWindowVisible(window) && TextOf(window).rfind(search->caption, 0) == 0) {
    search->found = true;
    ::EnumChildWindows(window, VisitChild, data);
  }
  return TRUE;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr || count != 2) return 2;
  Search search{arguments[1], false, {}};
  ::EnumWindows(VisitTop, reinterpret_cast<LPARAM>(&search));
  std::string out;
  for (const std::wstring& text : search.texts) out += Utf8(text) + "\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()),
              &written, nullptr);
  return search.found ? 0 : 1;
}
