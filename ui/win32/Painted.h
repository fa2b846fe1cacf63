#pragma once
// The controls Windows has no native window for, drawn by the binding from their model:
// bevelled panels and indicators, windowless-style push and toggle buttons, the logo
// picture, and the containers (group boxes, pages) that hold other controls.

#include <windows.h>

#include <cstdint>

#include "controls/Control.h"
#include "ui/win32/Dpi.h"

namespace ui::win32 {

// What a painted control hands back to the binding.
class PaintedHost {
 public:
  virtual ~PaintedHost() = default;
  // A left-button click, pressed and released over the control.
  virtual void Clicked(controls::Control& control) = 0;
  // A message a container's children send their parent (commands, notifications,
  // colours); handled is false when the binding leaves it to the default handling.
  virtual LRESULT FromChild(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                            bool& handled) = 0;
  // The design pixels' scale the controls are drawn at.
  virtual const Scale& Scaling() const = 0;
};

enum class PaintedKind { Panel, Button, Image, Container };

// Registers the window classes once; host receives clicks and children's messages.
void RegisterPaintedClasses(HINSTANCE instance, PaintedHost& host);
// At the given rectangle of the parent, in device pixels.
HWND CreatePainted(PaintedKind kind, controls::Control& control, HWND parent, DWORD extraStyle,
                   const RECT& at);

COLORREF ColorOf(std::uint32_t color);

}  // namespace ui::win32
