// Binders of the kinds Windows has a native control for: labels, text boxes, the memo,
// check boxes, drop-down lists, spinners, the status bar and the page control.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <string>

#include "controls/CheckBox.h"
#include "controls/ComboBox.h"
#include "controls/Edit.h"
#include "controls/PageControl.h"
#include "controls/UpDown.h"
#include "ui/win32/Binder.h"
#include "ui/win32/Fonts.h"
#include "ui/win32/Text.h"

namespace ui::win32 {

namespace {

using controls::Control;
using controls::Property;

std::wstring WindowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// ---- Label: a static text that never wraps; a substitute font a little wider than the
// design's widens the box instead of cutting the text off.
HWND CreateLabel(Control& control, HWND parent, UINT id, Binding& binding) {
  return CreateNative(L"STATIC", SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, control, parent, id,
                      binding.Instance());
}

void ApplyLabel(Control& control, HWND window, Property what, Binding&) {
  if (what != Property::Text) return;
  const std::wstring text = Wide(control.Caption());
  SetWindowTextIfChanged(window, text);
  HDC dc = ::GetDC(window);
  HGDIOBJ old = ::SelectObject(dc, WindowFont());
  SIZE size{};
  ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  ::SelectObject(dc, old);
  ::ReleaseDC(window, dc);
  const int width = size.cx > control.bounds.width ? size.cx : control.bounds.width;
  ::SetWindowPos(window, nullptr, 0, 0, width, control.bounds.height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- Edit: one line; only what the user types replaces the model's bytes.
HWND CreateEdit(Control& control, HWND parent, UINT id, Binding& binding) {
  const auto& edit = static_cast<controls::Edit&>(control);
  const DWORD align = edit.centered ? ES_CENTER : ES_LEFT;
  return CreateNative(L"EDIT", WS_TABSTOP | ES_AUTOHSCROLL | align, WS_EX_CLIENTEDGE, control,
                      parent, id, binding.Instance());
}

void ApplyEdit(Control& control, HWND window, Property what, Binding&) {
  if (what == Property::Text) {
    SetWindowTextIfChanged(window, Wide(static_cast<controls::Edit&>(control).Text()));
  }
}

void CommandEdit(Control& control, HWND window, UINT code, Binding& binding) {
  if (code != EN_CHANGE || binding.Applying()) return;
  auto& edit = static_cast<controls::Edit&>(control);
  const std::string typed = Bytes(WindowText(window));
  binding.Input(edit, [&edit, typed] { edit.SetText(typed); });
}

// ---- Memo: fixed text, read-only, no scroll bars, no wrapping, its own font.
HWND CreateMemo(Control& control, HWND parent, UINT id, Binding& binding) {
  const auto& memo = static_cast<controls::Memo&>(control);
  DWORD style = ES_MULTILINE | ES_AUTOHSCROLL | ES_AUTOVSCROLL;
  if (memo.readOnly) style |= ES_READONLY;
  HWND window =
      CreateNative(L"EDIT", style, WS_EX_CLIENTEDGE, control, parent, id, binding.Instance());
  if (!memo.font.families.empty()) {
    ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(memo.font)), 0);
  }
  std::string joined;
  for (std::size_t i = 0; i < memo.lines.size(); ++i) {
    if (i > 0) joined += "\r\n";
    joined += memo.lines[i];
  }
  ::SetWindowTextW(window, Wide(joined).c_str());
  return window;
}

void ApplyNothing(Control&, HWND, Property, Binding&) {}

// ---- Check box: the model flips the state; the window only shows it.
HWND CreateCheckBox(Control& control, HWND parent, UINT id, Binding& binding) {
  return CreateNative(L"BUTTON", WS_TABSTOP | BS_CHECKBOX, 0, control, parent, id,
                      binding.Instance());
}

void ApplyCheckBox(Control& control, HWND window, Property what, Binding&) {
  auto& box = static_cast<controls::CheckBox&>(control);
  if (what == Property::Text) SetWindowTextIfChanged(window, Wide(box.Caption()));
  if (what == Property::Checked) {
    ::SendMessageW(window, BM_SETCHECK, box.Checked() ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

void CommandCheckBox(Control& control, HWND, UINT code, Binding& binding) {
  if (code == BN_CLICKED) binding.Input(control, [&control] { control.Click(); });
}

// ---- Drop-down list: Windows sizes the closed box from the font; set its item height so
// the outer height is the design's.
HWND CreateComboBox(Control& control, HWND parent, UINT id, Binding& binding) {
  auto& combo = static_cast<controls::ComboBox&>(control);
  HWND window = CreateNative(L"COMBOBOX", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, control,
                             parent, id, binding.Instance(), control.bounds.height + 120);
  for (const std::string& item : combo.Items()) {
    ::SendMessageW(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item).c_str()));
  }
  // Systems add different borders to the item height: correct the request by what came
  // out until the outer height is the design's.
  auto request = static_cast<int>(::SendMessageW(window, CB_GETITEMHEIGHT, WPARAM(-1), 0));
  for (int attempt = 0; attempt < 4; ++attempt) {
    RECT outer;
    ::GetWindowRect(window, &outer);
    const int excess = static_cast<int>(outer.bottom - outer.top) - control.bounds.height;
    if (excess == 0 || request - excess <= 0) break;
    request -= excess;
    ::SendMessageW(window, CB_SETITEMHEIGHT, WPARAM(-1), request);
    // The box takes its new closed height when it is placed again.
    ::SetWindowPos(window, nullptr, control.bounds.left, control.bounds.top, control.bounds.width,
                   control.bounds.height + 120, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return window;
}

void ApplyComboBox(Control& control, HWND window, Property what, Binding&) {
  if (what != Property::ItemIndex) return;
  const int index = static_cast<controls::ComboBox&>(control).ItemIndex();
  if (static_cast<int>(::SendMessageW(window, CB_GETCURSEL, 0, 0)) != index) {
    ::SendMessageW(window, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
}

void CommandComboBox(Control& control, HWND window, UINT code, Binding& binding) {
  if (code != CBN_SELCHANGE || binding.Applying()) return;
  auto& combo = static_cast<controls::ComboBox&>(control);
  const auto index = static_cast<int>(::SendMessageW(window, CB_GETCURSEL, 0, 0));
  binding.Input(combo, [&combo, index] { combo.SetItemIndex(index); });
}

// ---- Spinner: the arrows only propose a step; the model takes it (or not), applies its
// own range rules and shows the value in its text box. The window keeps a position in the
// middle of a tiny range so both arrows always report.
HWND CreateUpDown(Control& control, HWND parent, UINT id, Binding& binding) {
  HWND window = CreateNative(UPDOWN_CLASSW, 0, 0, control, parent, id, binding.Instance());
  ::SendMessageW(window, UDM_SETRANGE32, 0, 2);
  ::SendMessageW(window, UDM_SETPOS32, 0, 1);
  return window;
}

LRESULT NotifyUpDown(Control& control, HWND, const NMHDR& header, Binding& binding) {
  if (header.code != UDN_DELTAPOS) return 0;
  const auto& change = reinterpret_cast<const NMUPDOWN&>(header);
  auto& spinner = static_cast<controls::UpDown&>(control);
  const bool up = change.iDelta > 0;
  binding.Input(spinner, [&spinner, up] { spinner.Step(up); });
  return TRUE;  // the window's own position stays
}

// ---- Status bar: one panel reaching the right edge, its text centred. Created without
// the bar's own sizing so it keeps the design's place and height.
HWND CreateStatusBar(Control& control, HWND parent, UINT id, Binding& binding) {
  HWND window = CreateNative(STATUSCLASSNAMEW, CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER, 0,
                             control, parent, id, binding.Instance());
  int right = -1;
  ::SendMessageW(window, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(&right));
  return window;
}

void ApplyStatusBar(Control& control, HWND window, Property what, Binding&) {
  if (what != Property::Text) return;
  // A leading tab centres a status panel's text.
  const std::wstring text = L"\t" + Wide(static_cast<controls::StatusBar&>(control).PanelText());
  ::SendMessageW(window, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// ---- Page control: the tabs; the pages are containers the binding builds inside it.
HWND CreatePageControl(Control& control, HWND parent, UINT id, Binding& binding) {
  HWND window = CreateNative(WC_TABCONTROLW, WS_TABSTOP | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT,
                             control, parent, id, binding.Instance());
  int index = 0;
  for (Control* sheet : control.Children()) {
    std::wstring caption = Wide(sheet->Caption());
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = caption.data();
    ::SendMessageW(window, TCM_INSERTITEMW, static_cast<WPARAM>(index++),
                   reinterpret_cast<LPARAM>(&item));
  }
  return window;
}

void ApplyPageControl(Control& control, HWND window, Property what, Binding&) {
  if (what != Property::ActivePage) return;
  const int active = static_cast<controls::PageControl&>(control).ActivePageIndex();
  if (static_cast<int>(::SendMessageW(window, TCM_GETCURSEL, 0, 0)) != active) {
    ::SendMessageW(window, TCM_SETCURSEL, static_cast<WPARAM>(active), 0);
  }
  // The page in front is the one window shown among the pages.
  int index = 0;
  for (HWND page = ::GetWindow(window, GW_CHILD); page != nullptr;
       page = ::GetWindow(page, GW_HWNDNEXT)) {
    ::ShowWindow(page, index++ == active ? SW_SHOWNA : SW_HIDE);
  }
}

LRESULT NotifyPageControl(Control& control, HWND window, const NMHDR& header, Binding& binding) {
  if (header.code != TCN_SELCHANGE) return 0;
  auto& pages = static_cast<controls::PageControl&>(control);
  const auto index = static_cast<int>(::SendMessageW(window, TCM_GETCURSEL, 0, 0));
  binding.Input(pages, [&pages, index] { pages.SetActivePageIndex(index); });
  return 0;
}

constexpr Binder kLabel{CreateLabel, ApplyLabel, nullptr, nullptr};
constexpr Binder kEdit{CreateEdit, ApplyEdit, CommandEdit, nullptr};
constexpr Binder kMemo{CreateMemo, ApplyNothing, nullptr, nullptr};
constexpr Binder kCheckBox{CreateCheckBox, ApplyCheckBox, CommandCheckBox, nullptr};
constexpr Binder kComboBox{CreateComboBox, ApplyComboBox, CommandComboBox, nullptr};
constexpr Binder kUpDown{CreateUpDown, ApplyNothing, nullptr, NotifyUpDown};
constexpr Binder kStatusBar{CreateStatusBar, ApplyStatusBar, nullptr, nullptr};
constexpr Binder kPageControl{CreatePageControl, ApplyPageControl, nullptr, NotifyPageControl};

}  // namespace

const Binder* NativeBinder(controls::Kind kind) {
  switch (kind) {
    case controls::Kind::Label:
      return &kLabel;
    case controls::Kind::Edit:
      return &kEdit;
    case controls::Kind::Memo:
      return &kMemo;
    case controls::Kind::CheckBox:
      return &kCheckBox;
    case controls::Kind::ComboBox:
      return &kComboBox;
    case controls::Kind::UpDown:
      return &kUpDown;
    case controls::Kind::StatusBar:
      return &kStatusBar;
    case controls::Kind::PageControl:
      return &kPageControl;
    default:
      return nullptr;
  }
}

HWND CreateNative(const wchar_t* windowClass, DWORD style, DWORD exStyle,
                  const controls::Control& control, HWND parent, UINT id, HINSTANCE instance,
                  int height) {
  const controls::Rect& b = control.bounds;
  HWND window =
      ::CreateWindowExW(exStyle, windowClass, L"", WS_CHILD | WS_CLIPSIBLINGS | style, b.left,
                        b.top, b.width, height < 0 ? b.height : height, parent,
                        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), instance, nullptr);
  if (window != nullptr) {
    ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(WindowFont()), FALSE);
  }
  return window;
}

void SetWindowTextIfChanged(HWND window, const std::wstring& text) {
  if (WindowText(window) != text) ::SetWindowTextW(window, text.c_str());
}

}  // namespace ui::win32
