#pragma once
// One binder per control kind: how a control of that kind is created as a window, how
// the window shows a change of the model, and what the window's own notifications do.
// The binding (FormBinding) does what all kinds share: geometry, visibility, enabling,
// hints, keyboard order.

#include <windows.h>

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "controls/Control.h"

namespace ui::win32 {

// What a binder may ask of the binding.
class Binding {
 public:
  virtual ~Binding() = default;
  // Runs one piece of user input under the window's error display, then shows the
  // model's state of control again.
  virtual void Input(controls::Control& control, const std::function<void()>& event) = 0;
  // True while the binding itself is changing a window, so its notifications are not
  // user input.
  virtual bool Applying() const = 0;
  virtual HINSTANCE Instance() const = 0;
};

class Binder {
 public:
  virtual ~Binder() = default;
  virtual controls::Kind KindBound() const = 0;
  // Creates the window of control inside parent at the control's bounds.
  virtual HWND Create(controls::Control& control, HWND parent, UINT id, Binding& binding) const = 0;
  // Shows one changed property of the model (visibility and enabling are shared).
  virtual void Apply(const controls::Control& control, HWND window, controls::Property what,
                     Binding& binding) const = 0;
  // WM_COMMAND from the window; false when the kind takes none (default handling).
  virtual bool Command(controls::Control& control, HWND window, UINT code,
                       Binding& binding) const = 0;
  // WM_NOTIFY from the window: the message's result, or nothing when the kind takes none.
  virtual std::optional<LRESULT> Notify(controls::Control& control, HWND window,
                                        const NMHDR& header, Binding& binding) const = 0;
};

// A binder for the control class C: the cast is checked here, once, so that a binder's own
// code deals in its own type only. A kind that takes no commands or notifications leaves
// OnCommand or OnNotify as they are.
template <class C>
class BinderOf : public Binder {
 public:
  controls::Kind KindBound() const final { return C::kKind; }
  HWND Create(controls::Control& control, HWND parent, UINT id, Binding& binding) const final {
    return Make(controls::As<C>(control), parent, id, binding);
  }
  void Apply(const controls::Control& control, HWND window, controls::Property what,
             Binding& binding) const final {
    Show(controls::As<C>(control), window, what, binding);
  }
  bool Command(controls::Control& control, HWND window, UINT code, Binding& binding) const final {
    return OnCommand(controls::As<C>(control), window, code, binding);
  }
  std::optional<LRESULT> Notify(controls::Control& control, HWND window, const NMHDR& header,
                                Binding& binding) const final {
    return OnNotify(controls::As<C>(control), window, header, binding);
  }

 protected:
  virtual HWND Make(C& control, HWND parent, UINT id, Binding& binding) const = 0;
  virtual void Show(const C& control, HWND window, controls::Property what,
                    Binding& binding) const = 0;
  virtual bool OnCommand(C&, HWND, UINT, Binding&) const { return false; }
  virtual std::optional<LRESULT> OnNotify(C&, HWND, const NMHDR&, Binding&) const {
    return std::nullopt;
  }
};

// The binder of a kind; nullptr for the kinds the binding builds itself (form, menu and
// its items, pages).
const Binder* BinderFor(controls::Kind kind);

// The binders of the kinds that live in the painted classes, and of the native ones.
std::span<const Binder* const> PaintedBinders();
std::span<const Binder* const> NativeBinders();

// Shared by the binders.
HWND CreateNative(const wchar_t* windowClass, DWORD style, DWORD exStyle,
                  const controls::Control& control, HWND parent, UINT id, HINSTANCE instance,
                  int height = -1);
void SetWindowTextIfChanged(HWND window, const std::wstring& text);

}  // namespace ui::win32
