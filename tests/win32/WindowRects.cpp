// Reads relaypanel.exe's window for the Windows checks under wine: prints the DPI it is
// drawn at, its client size and the rectangle of every control window in client
// coordinates of the main window, one line each, in the order the system lists them
// (creation order, the same in every run):
//   dpi 144
//   client 672 514
//   <class> <left> <top> <width> <height>
// Ends with exit code 1 when there is no such window.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Narrow(const wchar_t* text) {
  std::string bytes;
  for (; *text != 0; ++text) bytes += *text < 128 ? static_cast<char>(*text) : '?';
  return bytes;
}

struct Walk {
  HWND frame;
  std::string out;
};

BOOL CALLBACK Visit(HWND window, LPARAM data) {
  auto* walk = reinterpret_cast<Walk*>(data);
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  RECT rect;
  ::GetWindowRect(window, &rect);
  ::MapWindowPoints(nullptr, walk->frame, reinterpret_cast<POINT*>(&rect), 2);
  char line[160];
  std::snprintf(line, sizeof line, "%s %ld %ld %ld %ld\n", Narrow(name).c_str(), rect.left,
                rect.top, rect.right - rect.left, rect.bottom - rect.top);
  walk->out += line;
  return TRUE;
}

template <typename F>
F User32Function(const char* name) {
  return reinterpret_cast<F>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), name)));
}

}  // namespace

int main() {
  // This reader sees device pixels, as the per-monitor aware window draws them.
  using SetContextFn = BOOL(WINAPI*)(HANDLE);
  if (auto set = User32Function<SetContextFn>("SetProcessDpiAwarenessContext")) {
    set(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)));  // per monitor, V2
  }
  HWND frame = ::FindWindowW(L"RelayPanelWindow", nullptr);
  if (frame == nullptr) return 1;
  using DpiFn = UINT(WINAPI*)(HWND);
  const auto forWindow = User32Function<DpiFn>("GetDpiForWindow");
  const UINT dpi = forWindow != nullptr ? forWindow(frame) : 0;
  RECT client;
  ::GetClientRect(frame, &client);
  Walk walk{frame, {}};
  char head[128];
  std::snprintf(head, sizeof head, "dpi %u\nclient %ld %ld\n", dpi, client.right, client.bottom);
  walk.out = head;
  ::EnumChildWindows(frame, Visit, reinterpret_cast<LPARAM>(&walk));
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), walk.out.data(),
              static_cast<DWORD>(walk.out.size()), &written, nullptr);
  return 0;
}
