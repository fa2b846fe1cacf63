// Binders of the kinds Windows has a native control for: labels, text boxes, the memo,
// check boxes, drop-down lists, spinners, the status bar and the page control.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>
#include <array>
#include <string>

#include "controls/CheckBox.h"
#include "controls/ComboBox.h"
#include "controls/Edit.h"
#include "controls/PageControl.h"
#include "controls/Simple.h"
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

// The design fixes the text boxes' and the lists' sunken two-pixel edges and their window
// colour, enabled or not; the system's visual style (common controls 6) would draw a flat
// one-pixel frame and, for a disabled list, its own face. These keep the classic look (a
// theme name that matches no section of the style, as SetWindowTheme documents; wine does
// not take an empty one); check boxes, spinners, tabs and the status bar take the style.
void KeepClassicLook(HWND window) {
  if (window != nullptr) ::SetWindowTheme(window, L" ", L" ");
}

// ---- Label: a static text that never wraps; a substitute font a little wider than the
// design's widens the box instead of cutting the text off.
class LabelBinder : public BinderOf<controls::Label> {
  HWND Make(controls::Label& label, HWND parent, UINT id, Binding& binding) const override {
    return CreateNative(L"STATIC", SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, label, parent, id, binding);
  }
  void Fit(const controls::Label& label, HWND window, Binding& binding) const override {
    SetWindowFontOn(window);
    PlaceAtBounds(label, window, binding);
    SizeToText(label, window, binding);
  }
  void Show(const controls::Label& label, HWND window, Property what,
            Binding& binding) const override {
    if (what != Property::Text) return;
    SetWindowTextIfChanged(window, Wide(label.Caption()));
    SizeToText(label, window, binding);
  }
  // The width the label has at 96 dpi, scaled, so the layout scales as one picture; wider
  // only where the text in the font of whole pixels would not fit.
  static void SizeToText(const controls::Label& label, HWND window, Binding& binding) {
    const std::wstring text = Wide(label.Caption());
    const auto widthIn = [&](HFONT font) {
      HDC dc = ::GetDC(window);
      HGDIOBJ old = ::SelectObject(dc, font);
      SIZE size{};
      ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
      ::SelectObject(dc, old);
      ::ReleaseDC(window, dc);
      return static_cast<int>(size.cx);
    };
    const Scale& scale = binding.Scaling();
    const int designWidth = std::max(label.bounds.width, widthIn(DesignWindowFont()));
    const RECT box = scale.Of(label.bounds);
    const int width = std::max(scale(label.bounds.left + designWidth) - static_cast<int>(box.left),
                               scale.Dpi() == kDesignDpi ? 0 : widthIn(WindowFont()));
    ::SetWindowPos(window, nullptr, 0, 0, width, box.bottom - box.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
};

// ---- Edit: one line; only what the user types replaces the model's bytes.
class EditBinder : public BinderOf<controls::Edit> {
  HWND Make(controls::Edit& edit, HWND parent, UINT id, Binding& binding) const override {
    const DWORD align = edit.centered ? ES_CENTER : ES_LEFT;
    HWND window = CreateNative(L"EDIT", WS_TABSTOP | ES_AUTOHSCROLL | align, WS_EX_CLIENTEDGE, edit,
                               parent, id, binding);
    KeepClassicLook(window);
    return window;
  }
  void Show(const controls::Edit& edit, HWND window, Property what, Binding&) const override {
    if (what == Property::Text) SetWindowTextIfChanged(window, Wide(edit.Text()));
  }
  bool OnCommand(controls::Edit& edit, HWND window, UINT code, Binding& binding) const override {
    if (code != EN_CHANGE || binding.Applying()) return true;
    const std::string typed = Bytes(WindowText(window));
    binding.Input(edit, [&edit, typed] { edit.SetText(typed); });
    return true;
  }
};

// ---- Memo: fixed text, read-only, no scroll bars, no wrapping, its own font.
class MemoBinder : public BinderOf<controls::Memo> {
  HWND Make(controls::Memo& memo, HWND parent, UINT id, Binding& binding) const override {
    DWORD style = ES_MULTILINE | ES_AUTOHSCROLL | ES_AUTOVSCROLL;
    if (memo.readOnly) style |= ES_READONLY;
    HWND window = CreateNative(L"EDIT", style, WS_EX_CLIENTEDGE, memo, parent, id, binding);
    KeepClassicLook(window);
    SetOwnFont(memo, window, binding);
    std::string joined;
    for (std::size_t i = 0; i < memo.lines.size(); ++i) {
      if (i > 0) joined += "\r\n";
      joined += memo.lines[i];
    }
    ::SetWindowTextW(window, Wide(joined).c_str());
    return window;
  }
  void Fit(const controls::Memo& memo, HWND window, Binding& binding) const override {
    SetOwnFont(memo, window, binding);
  }
  void Show(const controls::Memo&, HWND, Property, Binding&) const override {}
  static void SetOwnFont(const controls::Memo& memo, HWND window, Binding& binding) {
    if (memo.font.families.empty()) return;
    ::SendMessageW(window, WM_SETFONT,
                   reinterpret_cast<WPARAM>(FontOf(memo.font, binding.Scaling())), TRUE);
  }
};

// ---- Check box: the model flips the state; the window only shows it.
class CheckBoxBinder : public BinderOf<controls::CheckBox> {
  HWND Make(controls::CheckBox& box, HWND parent, UINT id, Binding& binding) const override {
    return CreateNative(L"BUTTON", WS_TABSTOP | BS_CHECKBOX, 0, box, parent, id, binding);
  }
  void Show(const controls::CheckBox& box, HWND window, Property what, Binding&) const override {
    if (what == Property::Text) SetWindowTextIfChanged(window, Wide(box.Caption()));
    if (what == Property::Checked) {
      ::SendMessageW(window, BM_SETCHECK, box.Checked() ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
  bool OnCommand(controls::CheckBox& box, HWND, UINT code, Binding& binding) const override {
    if (code == BN_CLICKED) binding.Input(box, [&box] { box.Click(); });
    return true;
  }
};

// ---- Drop-down list: Windows sizes the closed box from the font; set its item height so
// the outer height is the design's.
class ComboBoxBinder : public BinderOf<controls::ComboBox> {
  // The open list's room below the box, in design pixels.
  static constexpr int kListHeight = 120;

  HWND Make(controls::ComboBox& combo, HWND parent, UINT id, Binding& binding) const override {
    HWND window = CreateNative(L"COMBOBOX", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, combo,
                               parent, id, binding, kListHeight);
    KeepClassicLook(window);
    for (const std::string& item : combo.Items()) {
      ::SendMessageW(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item).c_str()));
    }
    FitHeight(combo, window, binding);
    return window;
  }
  void Fit(const controls::ComboBox& combo, HWND window, Binding& binding) const override {
    // The font first: it sets the item height anew.
    SetWindowFontOn(window);
    PlaceAtBounds(combo, window, binding, kListHeight);
    FitHeight(combo, window, binding);
  }
  // Systems add different borders to the item height: correct the request by what came
  // out until the outer height is the design's.
  static void FitHeight(const controls::ComboBox& combo, HWND window, Binding& binding) {
    const RECT box = binding.Scaling().Of(combo.bounds);
    const int height = box.bottom - box.top;
    auto request = static_cast<int>(::SendMessageW(window, CB_GETITEMHEIGHT, WPARAM(-1), 0));
    for (int attempt = 0; attempt < 4; ++attempt) {
      RECT outer;
      ::GetWindowRect(window, &outer);
      const int excess = static_cast<int>(outer.bottom - outer.top) - height;
      if (excess == 0 || request - excess <= 0) break;
      request -= excess;
      ::SendMessageW(window, CB_SETITEMHEIGHT, WPARAM(-1), request);
      // The box takes its new closed height when it is placed again.
      PlaceAtBounds(combo, window, binding, kListHeight);
    }
  }
  void Show(const controls::ComboBox& combo, HWND window, Property what, Binding&) const override {
    if (what != Property::ItemIndex) return;
    const int index = combo.ItemIndex();
    if (static_cast<int>(::SendMessageW(window, CB_GETCURSEL, 0, 0)) != index) {
      ::SendMessageW(window, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
  }
  bool OnCommand(controls::ComboBox& combo, HWND window, UINT code,
                 Binding& binding) const override {
    if (code != CBN_SELCHANGE || binding.Applying()) return true;
    const auto index = static_cast<int>(::SendMessageW(window, CB_GETCURSEL, 0, 0));
    binding.Input(combo, [&combo, index] { combo.SetItemIndex(index); });
    return true;
  }
};

// ---- Spinner: the arrows only propose a step; the model takes it (or not), applies its
// own range rules and shows the value in its text box. The window keeps a position in the
// middle of a tiny range so both arrows always report.
class UpDownBinder : public BinderOf<controls::UpDown> {
  HWND Make(controls::UpDown& spinner, HWND parent, UINT id, Binding& binding) const override {
    HWND window = CreateNative(UPDOWN_CLASSW, 0, 0, spinner, parent, id, binding);
    // Some systems give a new spinner a width of their own: the design's.
    PlaceAtBounds(spinner, window, binding);
    ::SendMessageW(window, UDM_SETRANGE32, 0, 2);
    ::SendMessageW(window, UDM_SETPOS32, 0, 1);
    return window;
  }
  void Show(const controls::UpDown&, HWND, Property, Binding&) const override {}
  std::optional<LRESULT> OnNotify(controls::UpDown& spinner, HWND, const NMHDR& header,
                                  Binding& binding) const override {
    if (header.code != UDN_DELTAPOS) return 0;
    const auto& change = reinterpret_cast<const NMUPDOWN&>(header);
    const bool up = change.iDelta > 0;
    binding.Input(spinner, [&spinner, up] { spinner.Step(up); });
    return TRUE;  // the window's own position stays
  }
};

// ---- Status bar: one panel reaching the right edge, its text centred. Created without
// the bar's own sizing so it keeps the design's place and height.
class StatusBarBinder : public BinderOf<controls::StatusBar> {
  HWND Make(controls::StatusBar& status, HWND parent, UINT id, Binding& binding) const override {
    HWND window = CreateNative(STATUSCLASSNAMEW, CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER,
                               0, status, parent, id, binding);
    int right = -1;
    ::SendMessageW(window, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(&right));
    return window;
  }
  void Show(const controls::StatusBar& status, HWND window, Property what,
            Binding&) const override {
    if (what != Property::Text) return;
    // A leading tab centres a status panel's text.
    const std::wstring text = L"\t" + Wide(status.PanelText());
    ::SendMessageW(window, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
};

// ---- Page control: the tabs; the pages are containers the binding builds inside it.
class PageControlBinder : public BinderOf<controls::PageControl> {
  HWND Make(controls::PageControl& pages, HWND parent, UINT id, Binding& binding) const override {
    HWND window = CreateNative(WC_TABCONTROLW, WS_TABSTOP | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT,
                               pages, parent, id, binding);
    int index = 0;
    for (Control* sheet : pages.Children()) {
      std::wstring caption = Wide(sheet->Caption());
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = caption.data();
      ::SendMessageW(window, TCM_INSERTITEMW, static_cast<WPARAM>(index++),
                     reinterpret_cast<LPARAM>(&item));
    }
    return window;
  }
  void Show(const controls::PageControl& pages, HWND window, Property what,
            Binding&) const override {
    if (what != Property::ActivePage) return;
    const int active = pages.ActivePageIndex();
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
  std::optional<LRESULT> OnNotify(controls::PageControl& pages, HWND window, const NMHDR& header,
                                  Binding& binding) const override {
    if (header.code != TCN_SELCHANGE) return 0;
    const auto index = static_cast<int>(::SendMessageW(window, TCM_GETCURSEL, 0, 0));
    binding.Input(pages, [&pages, index] { pages.SetActivePageIndex(index); });
    return 0;
  }
};

const LabelBinder kLabel;
const EditBinder kEdit;
const MemoBinder kMemo;
const CheckBoxBinder kCheckBox;
const ComboBoxBinder kComboBox;
const UpDownBinder kUpDown;
const StatusBarBinder kStatusBar;
const PageControlBinder kPageControl;

const std::array<const Binder*, 8> kNative = {
    &kLabel, &kEdit, &kMemo, &kCheckBox, &kComboBox, &kUpDown, &kStatusBar, &kPageControl,
};

}  // namespace

std::span<const Binder* const> NativeBinders() {
  return kNative;
}

HWND CreateNative(const wchar_t* windowClass, DWORD style, DWORD exStyle,
                  const controls::Control& control, HWND parent, UINT id, Binding& binding,
                  int extraHeight) {
  const RECT at = binding.Scaling().Of(control.bounds);
  const int below = binding.Scaling()(extraHeight);
  HWND window = ::CreateWindowExW(exStyle, windowClass, L"", WS_CHILD | WS_CLIPSIBLINGS | style,
                                  at.left, at.top, at.right - at.left, at.bottom - at.top + below,
                                  parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                                  binding.Instance(), nullptr);
  if (window != nullptr) SetWindowFontOn(window);
  return window;
}

void PlaceAtBounds(const controls::Control& control, HWND window, Binding& binding,
                   int extraHeight) {
  const RECT at = binding.Scaling().Of(control.bounds);
  const int below = binding.Scaling()(extraHeight);
  ::SetWindowPos(window, nullptr, at.left, at.top, at.right - at.left, at.bottom - at.top + below,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  ::InvalidateRect(window, nullptr, TRUE);
}

void SetWindowFontOn(HWND window) {
  ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(WindowFont()), FALSE);
}

void SetWindowTextIfChanged(HWND window, const std::wstring& text) {
  if (WindowText(window) != text) ::SetWindowTextW(window, text.c_str());
}

}  // namespace ui::win32
