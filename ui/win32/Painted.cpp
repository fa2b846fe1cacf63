#include "ui/win32/Painted.h"

#include <algorithm>
#include <cstdint>

#include "controls/Simple.h"
#include "controls/SpeedButton.h"
#include "ui/win32/Fonts.h"
#include "ui/win32/Logo.h"
#include "ui/win32/Text.h"

namespace ui::win32 {

namespace {

PaintedHost* host = nullptr;
HINSTANCE module = nullptr;

const wchar_t* const kClassNames[] = {L"RelayPanelPanel", L"RelayPanelButton", L"RelayPanelImage",
                                      L"RelayPanelContainer"};

controls::Control* ControlOf(HWND window) {
  return reinterpret_cast<controls::Control*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Pressed with the left button and not yet released: the button draws sunken.
bool Pressed(HWND window) {
  return ::GetCapture() == window && ::GetPropW(window, L"pressed") != nullptr;
}

void FillRectColor(HDC dc, const RECT& rect, COLORREF color) {
  HBRUSH brush = ::CreateSolidBrush(color);
  ::FillRect(dc, &rect, brush);
  ::DeleteObject(brush);
}

void PaintPanel(HDC dc, const RECT& rect, controls::Panel& panel, const Scale& scale) {
  FillRectColor(dc, rect, ColorOf(panel.color));
  // The design's one-pixel bevel (and inset) is as many pixels as one design pixel is: an
  // indicator then covers its frame's interior at every DPI.
  const int pixel = std::max(1, scale(1));
  RECT bevel = rect;
  if (panel.bevel == controls::Panel::Bevel::InnerRaised) ::InflateRect(&bevel, -pixel, -pixel);
  for (int ring = 0; ring < pixel; ++ring) {
    ::DrawEdge(dc, &bevel, BDR_RAISEDINNER, BF_RECT);
    ::InflateRect(&bevel, -1, -1);
  }
}

void PaintButton(HWND window, HDC dc, const RECT& rect, controls::SpeedButton& button) {
  const bool sunken = button.Down() || Pressed(window);
  FillRectColor(dc, rect, ::GetSysColor(COLOR_BTNFACE));
  RECT edge = rect;
  ::DrawEdge(dc, &edge, sunken ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  RECT text = rect;
  if (sunken) ::OffsetRect(&text, 1, 1);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor(button.Enabled() ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  HGDIOBJ old = ::SelectObject(dc, WindowFont());
  const std::wstring caption = Wide(button.Caption());
  ::DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text,
              DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
  ::SelectObject(dc, old);
}

void PaintImage(HDC dc, const RECT& rect) {
  static const HBITMAP logo = LogoBitmap();
  FillRectColor(dc, rect, RGB(0xFF, 0xFF, 0xFF));
  if (logo == nullptr) return;
  BITMAP info{};
  ::GetObjectW(logo, sizeof info, &info);
  HDC source = ::CreateCompatibleDC(dc);
  HGDIOBJ old = ::SelectObject(source, logo);
  ::SetStretchBltMode(dc, HALFTONE);
  ::SetBrushOrgEx(dc, 0, 0, nullptr);
  ::StretchBlt(dc, 0, 0, rect.right, rect.bottom, source, 0, 0, info.bmWidth, info.bmHeight,
               SRCCOPY);
  ::SelectObject(source, old);
  ::DeleteDC(source);
}

void PaintContainer(HDC dc, const RECT& rect, controls::Control& control, const Scale& scale) {
  FillRectColor(dc, rect, ColorOf(control.color));
  if (control.GetKind() != controls::Kind::GroupBox) return;
  HGDIOBJ old = ::SelectObject(dc, WindowFont());
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  RECT frame = rect;
  frame.top = metrics.tmHeight / 2;
  ::DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
  const std::wstring caption = Wide(control.Caption());
  if (!caption.empty()) {
    ::SetBkMode(dc, OPAQUE);
    ::SetBkColor(dc, ColorOf(control.color));
    ::SetTextColor(dc, ::GetSysColor(control.Enabled() ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    ::TextOutW(dc, scale(8), 0, caption.c_str(), static_cast<int>(caption.size()));
  }
  ::SelectObject(dc, old);
}

void Paint(HWND window, PaintedKind kind) {
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(window, &paint);
  RECT rect;
  ::GetClientRect(window, &rect);
  controls::Control* control = ControlOf(window);
  if (control != nullptr && host != nullptr) {
    const Scale& scale = host->Scaling();
    switch (kind) {
      case PaintedKind::Panel:
        if (auto* panel = controls::As<controls::Panel>(control)) {
          PaintPanel(dc, rect, *panel, scale);
        }
        break;
      case PaintedKind::Button:
        if (auto* button = controls::As<controls::SpeedButton>(control)) {
          PaintButton(window, dc, rect, *button);
        }
        break;
      case PaintedKind::Image:
        PaintImage(dc, rect);
        break;
      case PaintedKind::Container:
        PaintContainer(dc, rect, *control, scale);
        break;
    }
  }
  ::EndPaint(window, &paint);
}

LRESULT Handle(PaintedKind kind, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_PAINT:
      Paint(window, kind);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the paint covers the whole window
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (kind == PaintedKind::Container) break;
      ::SetPropW(window, L"pressed", reinterpret_cast<HANDLE>(1));
      ::SetCapture(window);
      if (kind == PaintedKind::Button) ::InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_LBUTTONUP: {
      if (::GetCapture() != window) break;
      const bool wasPressed = ::RemovePropW(window, L"pressed") != nullptr;
      ::ReleaseCapture();
      RECT rect;
      ::GetClientRect(window, &rect);
      const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      if (kind == PaintedKind::Button) ::InvalidateRect(window, nullptr, FALSE);
      controls::Control* control = ControlOf(window);
      if (wasPressed && ::PtInRect(&rect, at) && control != nullptr && host != nullptr) {
        host->Clicked(*control);
      }
      return 0;
    }
    case WM_CAPTURECHANGED:
      ::RemovePropW(window, L"pressed");
      if (kind == PaintedKind::Button) ::InvalidateRect(window, nullptr, FALSE);
      break;
    case WM_SETCURSOR:
      if (kind == PaintedKind::Image && LOWORD(lParam) == HTCLIENT) {
        const auto* image = controls::As<controls::Image>(ControlOf(window));
        ::SetCursor(
            ::LoadCursorW(nullptr, image != nullptr && image->handCursor ? IDC_HAND : IDC_ARROW));
        return TRUE;
      }
      break;
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX:
      if (host != nullptr) {
        bool handled = false;
        const LRESULT result = host->FromChild(window, message, wParam, lParam, handled);
        if (handled) return result;
      }
      break;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

template <PaintedKind kind>
LRESULT CALLBACK PaintedProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return Handle(kind, window, message, wParam, lParam);
}

constexpr WNDPROC kProcs[] = {PaintedProc<PaintedKind::Panel>, PaintedProc<PaintedKind::Button>,
                              PaintedProc<PaintedKind::Image>, PaintedProc<PaintedKind::Container>};

}  // namespace

COLORREF ColorOf(std::uint32_t color) {
  switch (color) {
    case static_cast<std::uint32_t>(controls::SystemColor::ButtonFace):
      return ::GetSysColor(COLOR_BTNFACE);
    case static_cast<std::uint32_t>(controls::SystemColor::Window):
      return ::GetSysColor(COLOR_WINDOW);
    default:
      return RGB((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
  }
}

void RegisterPaintedClasses(HINSTANCE instance, PaintedHost& painted) {
  host = &painted;
  module = instance;
  for (int kind = 0; kind < 4; ++kind) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style =
        kind == static_cast<int>(PaintedKind::Container) ? 0 : CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = kProcs[kind];
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kClassNames[kind];
    ::RegisterClassExW(&windowClass);
  }
}

HWND CreatePainted(PaintedKind kind, controls::Control& control, HWND parent, DWORD extraStyle,
                   const RECT& at) {
  DWORD exStyle = kind == PaintedKind::Container ? WS_EX_CONTROLPARENT : 0;
  return ::CreateWindowExW(exStyle, kClassNames[static_cast<int>(kind)], L"",
                           WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | extraStyle, at.left,
                           at.top, at.right - at.left, at.bottom - at.top, parent, nullptr, module,
                           &control);
}

}  // namespace ui::win32
