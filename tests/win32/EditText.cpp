// Reads the text boxes of a window for the Windows checks under wine, where their text is
// drawn, not visible to X: prints the text of every edit control in the visible windows
// whose caption starts with the one argument, one line each (UTF-8), in creation order.
// The text comes from the program itself (WM_GETTEXT), so it shows the keys it has taken
// in. Exit code 1 when there is no such window.
#include <string>
#include <vector>

#include "WindowText.h"

namespace {

using wintext::ClassOf;
using wintext::Search;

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
  return wintext::Read(VisitTop);
}
