#include "ui/win32/MainWindow.h"

#include "ui/win32/Dpi.h"
#include "ui/win32/Resources.h"
#include "ui/win32/Text.h"

namespace ui::win32 {

namespace {

constexpr const wchar_t* kFrameClass = L"RelayPanelWindow";
constexpr const wchar_t* kApplicationClass = L"RelayPanelApplication";
// Fixed border, system menu and minimise box; no maximise, no sizing.
constexpr DWORD kFrameStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kFrameExStyle = WS_EX_CONTROLPARENT;

bool Minimised(int showCommand) {
  return showCommand == SW_MINIMIZE || showCommand == SW_SHOWMINIMIZED ||
         showCommand == SW_SHOWMINNOACTIVE || showCommand == SW_FORCEMINIMIZE;
}

}  // namespace

MainWindow::MainWindow(app::TForm1& form, Win32Platform& platform, HINSTANCE instance)
    : form_(form), platform_(platform) {
  WNDCLASSEXW frameClass{};
  frameClass.cbSize = sizeof frameClass;
  frameClass.lpfnWndProc = Proc;
  frameClass.hInstance = instance;
  frameClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  // The program's icon (made from packaging/relaypanel.svg) for Alt+Tab, the caption and the
  // taskbar; SetIcons gives the sizes of the window's DPI once it has one.
  frameClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(kIconResource));
  frameClass.hIconSm = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(kIconResource),
                                                       IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                                       ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  frameClass.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
  frameClass.lpszClassName = kFrameClass;
  ::RegisterClassExW(&frameClass);

  frameClass.lpszClassName = kApplicationClass;
  ::RegisterClassExW(&frameClass);

  // The taskbar entry: a window of no size at the screen's centre, never drawn.
  RECT area;
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  application_ =
      ::CreateWindowExW(0, kApplicationClass, Wide(app::kApplicationTitle).c_str(),
                        WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPSIBLINGS,
                        (area.left + area.right) / 2, (area.top + area.bottom) / 2, 0, 0, nullptr,
                        nullptr, instance, this);
  const controls::Rect& client = form_.Form1.bounds;
  window_ =
      ::CreateWindowExW(kFrameExStyle, kFrameClass, L"", kFrameStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                        client.width, client.height, application_, nullptr, instance, this);
  platform_.SetWindow(window_);
  binding_ = std::make_unique<FormBinding>(form_, window_, instance);
  SetIcons(binding_->Scaling().Dpi());
  PlaceCentred();
}

MainWindow::~MainWindow() {
  binding_.reset();
  platform_.SetWindow(nullptr);
  if (window_ != nullptr) ::DestroyWindow(window_);
  if (application_ != nullptr) ::DestroyWindow(application_);
  for (HICON icon : icons_) {
    if (icon != nullptr) ::DestroyIcon(icon);
  }
}

void MainWindow::SetIcons(int dpi) {
  const Scale scale(dpi);
  const std::array<int, 2> sizes{scale(16), scale(32)};
  const std::array<WPARAM, 2> kinds{ICON_SMALL, ICON_BIG};
  for (std::size_t i = 0; i < icons_.size(); ++i) {
    auto icon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr),
                                                MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                                sizes[i], sizes[i], 0));
    if (icon == nullptr) continue;  // the class's icons stay
    for (HWND window : {window_, application_}) {
      ::SendMessageW(window, WM_SETICON, kinds[i], reinterpret_cast<LPARAM>(icon));
    }
    if (icons_[i] != nullptr) ::DestroyIcon(icons_[i]);
    icons_[i] = icon;
  }
}

SIZE MainWindow::FrameSize(int dpi) const {
  const RECT client = Scale(dpi).Of({0, 0, form_.Form1.bounds.width, form_.Form1.bounds.height});
  const RECT outer = FrameAround(client, kFrameStyle, true, kFrameExStyle, dpi);
  return SIZE{outer.right - outer.left, outer.bottom - outer.top};
}

void MainWindow::FitFrame() {
  // The client area below the menu bar is the design's, scaled; the frame grows around it.
  const RECT client =
      binding_->Scaling().Of({0, 0, form_.Form1.bounds.width, form_.Form1.bounds.height});
  SIZE size = FrameSize(binding_->Scaling().Dpi());
  ::SetWindowPos(window_, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // A menu bar that wraps or a theme's frame can differ from the estimate: measure again.
  RECT inside;
  ::GetClientRect(window_, &inside);
  size.cx += client.right - (inside.right - inside.left);
  size.cy += client.bottom - (inside.bottom - inside.top);
  ::SetWindowPos(window_, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::DpiChanged(int dpi, const RECT& suggested) {
  // The system's rectangle for the new monitor first, so the window stays where the user
  // took it; then the controls, the fonts and the frame at the new scale.
  binding_->Rescale(dpi);
  SetIcons(dpi);
  ::SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  FitFrame();
  ::InvalidateRect(window_, nullptr, TRUE);
}

void MainWindow::PlaceCentred() {
  FitFrame();
  RECT outer;
  ::GetWindowRect(window_, &outer);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  RECT area;
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  const int left = area.left + (area.right - area.left - width) / 2;
  const int top = area.top + (area.bottom - area.top - height) / 2;
  ::SetWindowPos(window_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::FocusFirst() {
  if (HWND first = binding_->WindowFor(form_.Edit1)) ::SetFocus(first);
}

void MainWindow::FirstShow() {
  // FormShow runs before the window is first displayed; later calls do nothing.
  form_.Show();
}

void MainWindow::Minimise() {
  // The frame goes; the taskbar entry stays, minimised.
  ::ShowWindow(window_, SW_HIDE);
  ::ShowWindow(application_, SW_MINIMIZE);
}

void MainWindow::Restore() {
  // The first restore after a minimised start is the first showing: FormShow first.
  const bool first = !form_.Shown();
  if (first) FirstShow();
  if (form_.Closed()) return;
  ::ShowWindow(window_, SW_SHOW);
  ::SetForegroundWindow(window_);
  if (first) FocusFirst();
}

void MainWindow::Run(int showCommand) {
  if (Minimised(showCommand)) {
    // Only the taskbar entry; FormShow waits for the first restore.
    ::ShowWindow(application_, SW_SHOWMINNOACTIVE);
  } else {
    ::ShowWindow(application_, SW_SHOWNORMAL);
    FirstShow();
    if (form_.Closed()) return;
    ::ShowWindow(window_, SW_SHOWNORMAL);
    ::UpdateWindow(window_);
    FocusFirst();
  }
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Tab and Shift+Tab move the focus through the controls in their keyboard order.
    if (::IsDialogMessageW(window_, &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

LRESULT CALLBACK MainWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr && window == self->window_) return self->Handle(message, wParam, lParam);
  if (self != nullptr && window == self->application_) {
    return self->HandleApplication(message, wParam, lParam);
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

LRESULT MainWindow::HandleApplication(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_RESTORE:
          ::DefWindowProcW(application_, message, wParam, lParam);
          Restore();
          return 0;
        case SC_MINIMIZE:
          Minimise();
          return 0;
        default:
          break;
      }
      break;
    case WM_CLOSE:
      // Close in the taskbar entry's menu is a close request of the window.
      ::SendMessageW(window_, WM_CLOSE, 0, 0);
      return 0;
    case WM_ACTIVATE:
      // The entry itself is never worked with: the frame takes the activation.
      if (LOWORD(wParam) != WA_INACTIVE && ::IsWindowVisible(window_) &&
          ::IsWindowEnabled(window_)) {
        ::SetActiveWindow(window_);
        return 0;
      }
      break;
    default:
      break;
  }
  return ::DefWindowProcW(application_, message, wParam, lParam);
}

LRESULT MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (binding_ != nullptr && binding_->Handle(message, wParam, lParam, result)) return result;
  switch (message) {
    case WM_CLOSE:
      // The close box, Alt+F4, Close in the system menu or the taskbar entry's menu: the
      // window's own close operation decides; the quit request then ends the loop.
      if (!form_.Closed()) form_.Deliver([this] { form_.Close(); });
      return 0;
    case WM_QUERYENDSESSION:
      // The close query runs as on a close request; the answer is always yes (an error in
      // it is shown and does not hold up the session).
      if (!form_.Closed()) {
        form_.Deliver([this] {
          bool canClose = true;
          form_.FormCloseQuery(canClose);
        });
      }
      return TRUE;
    case WM_ENDSESSION:
      // The system goes ahead: the closing steps from hiding the window on, then the end.
      if (wParam != FALSE && !form_.Closed()) {
        form_.SystemEnd();
        ::PostQuitMessage(0);
      }
      return 0;
    case WM_GETDPISCALEDSIZE: {
      // Per-monitor V2: the frame's size at the new DPI is the scaled client area's frame,
      // not the old frame stretched.
      *reinterpret_cast<SIZE*>(lParam) = FrameSize(static_cast<int>(wParam));
      return TRUE;
    }
    case WM_DPICHANGED:
      DpiChanged(static_cast<int>(HIWORD(wParam)), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_SYSCOMMAND:
      // Minimising the frame minimises the application to its taskbar entry.
      if ((wParam & 0xFFF0) == SC_MINIMIZE) {
        Minimise();
        return 0;
      }
      break;
    case WM_ACTIVATE:
      // Keep the focus where the user left it when the window is left and re-entered.
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = ::GetFocus();
        if (focus != nullptr && ::IsChild(window_, focus)) focus_ = focus;
      } else if (focus_ != nullptr && ::IsWindow(focus_)) {
        ::SetFocus(focus_);
        return 0;
      }
      break;
    default:
      break;
  }
  return ::DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace ui::win32
