#pragma once
// One binder per control kind: how a control of that kind is created as a window, how
// the window shows a change of the model, and what the window's own notifications do.
// The binding (FormBinding) does what all kinds share: geometry, visibility, enabling,
// hints, keyboard order, and the one map from design pixels to the window's (Dpi.h).

#include <windows.h>

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "controls/Control.h"
#include "ui/win32/Dpi.h"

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
  // Design pixels to the window's device pixels, at the DPI it is drawn at now.
  virtual const Scale& Scaling() const = 0;
};

// Shared by the binders. A native control at the control's bounds in the window's font;
// extraHeight (design pixels) is added below, for a drop-down list's list.
HWND CreateNative(const wchar_t* windowClass, DWORD style, DWORD exStyle,
                  const controls::Control& control, HWND parent, UINT id, Binding& binding,
                  int extraHeight = 0);
// Moves the window to the control's bounds.
void PlaceAtBounds(const controls::Control& control, HWND window, Binding& binding,
                   int extraHeight = 0);
void SetWindowTextIfChanged(HWND window, const std::wstring& text);
// Gives the window the window's font (Fonts.h) at the binding's scale.
void SetWindowFontOn(HWND window);

class Binder {
 public:
  virtual ~Binder() = default;
  virtual controls::Kind KindBound() const = 0;
  // Creates the window of control inside parent at the control's bounds.
  virtual HWND Create(controls::Control& control, HWND parent, UINT id, Binding& binding) const = 0;
  // Puts the window at the control's bounds and fonts at the binding's scale again (after
  // a change of DPI).
  virtual void Place(const controls::Control& control, HWND window, Binding& binding) const = 0;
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
  void Place(const controls::Control& control, HWND window, Binding& binding) const final {
    Fit(controls::As<C>(control), window, binding);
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
  // Most kinds only move and take the window's font; a kind whose size follows its
  // content or that has a font of its own does more.
  virtual void Fit(const C& control, HWND window, Binding& binding) const {
    SetWindowFontOn(window);
    PlaceAtBounds(control, window, binding);
  }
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

}  // namespace ui::win32
