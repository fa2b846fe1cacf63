// Reads message boxes for the Windows checks under wine, where a box's text is drawn, not
// visible to X: prints the text of every visible dialog whose caption is the one argument,
// one line each (UTF-8), and ends with exit code 1 when there is none.
#include <string>
#include <vector>

#include "WindowText.h"

namespace {

using wintext::ClassOf;
using wintext::Search;

std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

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
    search->found = true;
  }
  return TRUE;
}

}  // namespace

int main() {
  return wintext::Read(VisitTop);
}
