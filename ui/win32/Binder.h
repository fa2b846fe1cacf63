#pragma once
// One binder per control kind: how a control of that kind is created as a window, how
// the window shows a change of the model, and what the window's own notifications do.
// The binding (FormBinding) does what all kinds share: geometry, visibility, enabling,
// hints, keyboard order.

#include <windows.h>

#include <functional>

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

struct Binder {
  // Creates the window of control inside parent at the control's bounds.
  HWND (*create)(controls::Control& control, HWND parent, UINT id, Binding& binding);
  // Shows one changed property of the model (visibility and enabling are shared).
  void (*apply)(controls::Control& control, HWND window, controls::Property what, Binding& binding);
  // WM_COMMAND from the window (may be nullptr).
  void (*command)(controls::Control& control, HWND window, UINT code, Binding& binding);
  // WM_NOTIFY from the window (may be nullptr); the message's result.
  LRESULT (*notify)(controls::Control& control, HWND window, const NMHDR& header, Binding& binding);
};

// nullptr for the kinds the binding builds itself (form, menu, pages).
const Binder* BinderFor(controls::Kind kind);

// Kinds that live in the painted classes, the native ones, and the page control.
const Binder* PaintedBinder(controls::Kind kind);
const Binder* NativeBinder(controls::Kind kind);

// Shared by the binders.
HWND CreateNative(const wchar_t* windowClass, DWORD style, DWORD exStyle,
                  const controls::Control& control, HWND parent, UINT id, HINSTANCE instance,
                  int height = -1);
void SetWindowTextIfChanged(HWND window, const std::wstring& text);

}  // namespace ui::win32
