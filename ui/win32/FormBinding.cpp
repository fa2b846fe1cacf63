#include "ui/win32/FormBinding.h"

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <optional>

#include "controls/MenuItem.h"
#include "controls/PageControl.h"
#include "controls/Simple.h"
#include "controls/Timer.h"
#include "controls/UpDown.h"
#include "ui/win32/Fonts.h"
#include "ui/win32/Text.h"

namespace ui::win32 {

namespace {

using controls::Control;
using controls::Kind;
using controls::Property;

// Control ids start above the dialog manager's own (IDOK, IDCANCEL, ...).
constexpr UINT kFirstId = 100;
constexpr UINT kFirstMenuId = 1000;
// The Windows timers of the form's timers, on the main window, in the form's order.
constexpr UINT_PTR kFirstTimerId = 1;

// Up and Down in a spinner's text box step the spinner.
LRESULT CALLBACK SpinnerKeys(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                             DWORD_PTR data) {
  if (message == WM_KEYDOWN && (wParam == VK_UP || wParam == VK_DOWN)) {
    auto* pair = reinterpret_cast<FormBinding::SpinnerHook*>(data);
    controls::UpDown& spinner = *pair->second;
    const bool up = wParam == VK_UP;
    pair->first->Input(spinner, [&spinner, up] { spinner.Step(up); });
    return 0;
  }
  return ::DefSubclassProc(window, message, wParam, lParam);
}

// The hint a control shows: its own, or the nearest one of a control it lies on (an
// indicator covering its frame shows the frame's).
std::string HintOf(const Control& control) {
  for (const Control* at = &control; at != nullptr; at = at->Parent()) {
    if (!at->hint.empty()) return at->hint;
  }
  return {};
}

}  // namespace

FormBinding::FormBinding(app::TForm1& form, HWND frame, HINSTANCE instance)
    : form_(form), frame_(frame), instance_(instance), scale_(DpiOf(frame)) {
  RegisterPaintedClasses(instance_, *this);
  SetWindowFont(form_.Form1.font, scale_);
  Build(form_.Form1, frame_);
  BindSpinnerKeys();
  AddHints();
  controls::ForEachControl(form_.Form1, [this](Control& control) {
    control.SetObserver(this);
    ApplyAll(control);
  });
  UINT_PTR timerId = kFirstTimerId;
  for (controls::Timer* timer : form_.Form1.Timers()) {
    timers_.push_back(std::make_unique<TimerBackend>(*timer, frame_, timerId++));
  }
}

FormBinding::~FormBinding() {
  controls::ForEachControl(form_.Form1, [](Control& control) { control.SetObserver(nullptr); });
  timers_.clear();
  for (auto& [color, brush] : brushes_) ::DeleteObject(brush);
}

HWND FormBinding::WindowFor(const Control& control) const {
  const auto found = windows_.find(&control);
  return found == windows_.end() ? nullptr : found->second;
}

Control* FormBinding::ControlFor(HWND window) const {
  const auto found = controls_.find(window);
  return found == controls_.end() ? nullptr : found->second;
}

// ---- Building -------------------------------------------------------------------------

void FormBinding::Build(Control& control, HWND parent) {
  switch (control.GetKind()) {
    case Kind::Form:
      windows_[&control] = parent;
      controls_[parent] = &control;
      break;
    case Kind::Menu:
      BuildMenu(control);
      return;
    case Kind::MenuItem:
    case Kind::TabSheet:
      return;  // built with their menu bar and page control
    default: {
      const Binder* binder = BinderFor(control.GetKind());
      if (binder == nullptr) return;
      const UINT id = kFirstId + static_cast<UINT>(byId_.size());
      HWND window = binder->Create(control, parent, id, *this);
      if (window == nullptr) return;
      byId_.push_back(&control);
      windows_[&control] = window;
      controls_[window] = &control;
      if (control.GetKind() == Kind::PageControl) {
        BuildPages(control, window);
        return;
      }
      parent = window;
      break;
    }
  }
  // Windows are made in keyboard order: the dialog manager's Tab follows creation order.
  // Tab stops first in their tab order, then the rest as the model made them.
  std::vector<Control*> children = control.Children();
  std::stable_sort(children.begin(), children.end(), [](const Control* a, const Control* b) {
    return (a->tabOrder < 0 ? INT_MAX : a->tabOrder) < (b->tabOrder < 0 ? INT_MAX : b->tabOrder);
  });
  for (Control* child : children) Build(*child, parent);
}

RECT FormBinding::PageArea(const Control& pages) const {
  // The page area of the design, whatever height the system gives the tabs.
  using controls::PageControl;
  return scale_.Of({PageControl::kPageInset, PageControl::kPageTop,
                    pages.bounds.width - 2 * PageControl::kPageInset,
                    pages.bounds.height - PageControl::kPageTop - PageControl::kPageInset});
}

void FormBinding::BuildPages(Control& pages, HWND tabs) {
  const RECT area = PageArea(pages);
  for (Control* sheet : pages.Children()) {
    // A page fills the tab control's display area.
    HWND page = CreatePainted(PaintedKind::Container, *sheet, tabs, 0, area);
    windows_[sheet] = page;
    controls_[page] = sheet;
    std::vector<Control*> children = sheet->Children();
    for (Control* child : children) Build(*child, page);
  }
}

void FormBinding::Rescale(int dpi) {
  scale_ = Scale(dpi);
  SetWindowFont(form_.Form1.font, scale_);
  if (tooltip_ != nullptr) {
    ::SendMessageW(tooltip_, WM_SETFONT, reinterpret_cast<WPARAM>(WindowFont()), FALSE);
    ::SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, scale_(600));
  }
  ++applying_;
  for (const auto& [control, window] : windows_) {
    switch (control->GetKind()) {
      case Kind::Form:
        break;
      case Kind::TabSheet: {
        const RECT area = PageArea(*control->Parent());
        ::SetWindowPos(window, nullptr, area.left, area.top, area.right - area.left,
                       area.bottom - area.top, SWP_NOZORDER | SWP_NOACTIVATE);
        ::InvalidateRect(window, nullptr, FALSE);
        break;
      }
      default:
        if (const Binder* binder = BinderFor(control->GetKind())) {
          binder->Place(*control, window, *this);
        }
        break;
    }
  }
  --applying_;
}

void FormBinding::BuildMenu(Control& menu) {
  menu_ = ::CreateMenu();
  UINT next = kFirstMenuId;
  for (Control* child : menu.Children()) {
    if (child->GetKind() != Kind::MenuItem) continue;
    const std::wstring heading = Wide(child->Caption());
    if (child->Children().empty()) {
      menuIds_[child] = next;
      ::AppendMenuW(menu_, MF_STRING, next++, heading.c_str());
      continue;
    }
    HMENU popup = ::CreatePopupMenu();
    for (Control* entry : child->Children()) {
      if (entry->GetKind() != Kind::MenuItem) continue;
      menuIds_[entry] = next;
      ::AppendMenuW(popup, MF_STRING, next++, Wide(entry->Caption()).c_str());
    }
    ::AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), heading.c_str());
  }
  ::SetMenu(frame_, menu_);
}

void FormBinding::BindSpinnerKeys() {
  controls::ForEachControl(form_.Form1, [this](Control& control) {
    auto* spinner = controls::As<controls::UpDown>(&control);
    if (spinner == nullptr || spinner->Associate() == nullptr) return;
    HWND box = WindowFor(*spinner->Associate());
    if (box == nullptr) return;
    spinnerKeys_.push_back(std::make_unique<SpinnerHook>(this, spinner));
    ::SetWindowSubclass(box, SpinnerKeys, 1,
                        reinterpret_cast<DWORD_PTR>(spinnerKeys_.back().get()));
  });
}

void FormBinding::AddHints() {
  tooltip_ =
      ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                        WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, frame_, nullptr, instance_, nullptr);
  if (tooltip_ == nullptr) return;
  ::SendMessageW(tooltip_, WM_SETFONT, reinterpret_cast<WPARAM>(WindowFont()), FALSE);
  ::SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, scale_(600));
  for (const auto& [control, window] : windows_) {
    if (control->GetKind() == Kind::Form || control->GetKind() == Kind::TabSheet) continue;
    std::wstring hint = Wide(HintOf(*control));
    if (hint.empty()) continue;
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = ::GetParent(window);
    tool.uId = reinterpret_cast<UINT_PTR>(window);
    tool.lpszText = hint.data();
    ::SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

// ---- Input ------------------------------------------------------------------------------

void FormBinding::Input(Control& control, const std::function<void()>& event) {
  form_.Deliver(event);
  // Whatever the window did on its own (a list's new item, a menu mark) gives way to
  // the model.
  ApplyAll(control);
}

void FormBinding::Clicked(Control& control) {
  Input(control, [&control] { control.Click(); });
}

bool FormBinding::Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  bool handled = false;
  if (message == WM_TIMER) {
    for (const auto& timer : timers_) {
      if (timer->Id() == wParam) {
        timer->Elapsed();
        result = 0;
        return true;
      }
    }
    return false;
  }
  if (message == WM_COMMAND && lParam == 0 && HIWORD(wParam) == 0) {
    const UINT id = LOWORD(wParam);
    for (const auto& [item, itemId] : menuIds_) {
      if (itemId != id) continue;
      auto* entry = const_cast<Control*>(item);
      Input(*entry, [entry] { entry->Click(); });
      result = 0;
      return true;
    }
    return false;
  }
  result = FromChild(frame_, message, wParam, lParam, handled);
  return handled;
}

LRESULT FormBinding::FromChild(HWND, UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
  handled = false;
  switch (message) {
    case WM_COMMAND: {
      HWND child = reinterpret_cast<HWND>(lParam);
      Control* control = ControlFor(child);
      if (control == nullptr) return 0;
      const Binder* binder = BinderFor(control->GetKind());
      if (binder == nullptr) return 0;
      handled = binder->Command(*control, child, HIWORD(wParam), *this);
      return 0;
    }
    case WM_NOTIFY: {
      const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
      Control* control = ControlFor(header.hwndFrom);
      if (control == nullptr) return 0;
      const Binder* binder = BinderFor(control->GetKind());
      if (binder == nullptr) return 0;
      const std::optional<LRESULT> answer =
          binder->Notify(*control, header.hwndFrom, header, *this);
      handled = answer.has_value();
      return answer.value_or(0);
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      return ColorFor(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam),
                      message == WM_CTLCOLORSTATIC, handled);
    default:
      return 0;
  }
}

LRESULT FormBinding::ColorFor(HWND child, HDC dc, bool asStatic, bool& handled) {
  const Control* control = ControlFor(child);
  if (control == nullptr) return 0;
  // Labels, check boxes and the memo show the colour the design gives them. A disabled
  // drop-down list asks as a static would, whose own colour is the button face: the list
  // keeps the window colour, enabled or not.
  const std::uint32_t color = control->color;
  if (color == static_cast<std::uint32_t>(controls::SystemColor::ButtonFace) ||
      (color == static_cast<std::uint32_t>(controls::SystemColor::Window) && !asStatic)) {
    return 0;
  }
  HBRUSH& brush = brushes_[color];
  if (brush == nullptr) brush = ::CreateSolidBrush(ColorOf(color));
  ::SetBkColor(dc, ColorOf(color));
  handled = true;
  return reinterpret_cast<LRESULT>(brush);
}

// ---- Mirroring ------------------------------------------------------------------------

void FormBinding::Changed(Control& control, Property what) {
  Apply(control, what);
}

void FormBinding::ApplyAll(Control& control) {
  for (Property what : {Property::Enabled, Property::Text, Property::Checked, Property::ItemIndex,
                        Property::Down, Property::ActivePage}) {
    Apply(control, what);
  }
  // The window itself is shown by the program's start; its hiding is mirrored as it comes.
  if (control.GetKind() != Kind::Form) Apply(control, Property::Visible);
}

void FormBinding::ApplyMenuItem(Control& item, Property what) {
  const UINT id = menuIds_.at(&item);
  switch (what) {
    case Property::Enabled:
      ::EnableMenuItem(menu_, id, MF_BYCOMMAND | (item.Enabled() ? MF_ENABLED : MF_GRAYED));
      break;
    case Property::Checked:
      ::CheckMenuItem(
          menu_, id,
          MF_BYCOMMAND |
              (controls::As<controls::MenuItem>(item).Checked() ? MF_CHECKED : MF_UNCHECKED));
      break;
    case Property::Text:
      ::ModifyMenuW(menu_, id, MF_BYCOMMAND | MF_STRING, id, Wide(item.Caption()).c_str());
      break;
    default:
      break;
  }
}

void FormBinding::Apply(Control& control, Property what) {
  if (control.GetKind() == Kind::MenuItem) {
    if (menuIds_.count(&control) != 0) ApplyMenuItem(control, what);
    return;
  }
  HWND window = WindowFor(control);
  if (window == nullptr) return;
  ++applying_;
  switch (what) {
    case Property::Visible:
      if (control.GetKind() == Kind::TabSheet) break;  // the page control shows its pages
      ::ShowWindow(window, control.Visible() ? SW_SHOWNA : SW_HIDE);
      break;
    case Property::Enabled:
      if (control.GetKind() != Kind::Form) ::EnableWindow(window, control.Enabled() ? TRUE : FALSE);
      if (const Binder* binder = BinderFor(control.GetKind())) {
        binder->Apply(control, window, what, *this);
      }
      break;
    default:
      if (control.GetKind() == Kind::Form) {
        if (what == Property::Text) ::SetWindowTextW(window, Wide(control.Caption()).c_str());
      } else if (const Binder* binder = BinderFor(control.GetKind())) {
        binder->Apply(control, window, what, *this);
      }
      break;
  }
  --applying_;
}

}  // namespace ui::win32
