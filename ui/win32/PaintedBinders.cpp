// Binders of the kinds the binding draws itself: panels, speed buttons, the image and the
// group boxes.
#include "controls/SpeedButton.h"
#include "ui/win32/Binder.h"
#include "ui/win32/Painted.h"

namespace ui::win32 {

namespace {

using controls::Control;
using controls::Property;

void Repaint(Control&, HWND window, Property, Binding&) {
  ::InvalidateRect(window, nullptr, FALSE);
}

HWND CreatePanel(Control& control, HWND parent, UINT, Binding&) {
  return CreatePainted(PaintedKind::Panel, control, parent, 0);
}

HWND CreateButton(Control& control, HWND parent, UINT, Binding&) {
  return CreatePainted(PaintedKind::Button, control, parent, 0);
}

HWND CreateImage(Control& control, HWND parent, UINT, Binding&) {
  return CreatePainted(PaintedKind::Image, control, parent, 0);
}

HWND CreateGroup(Control& control, HWND parent, UINT, Binding&) {
  return CreatePainted(PaintedKind::Container, control, parent, 0);
}

constexpr Binder kPanel{CreatePanel, Repaint, nullptr, nullptr};
constexpr Binder kButton{CreateButton, Repaint, nullptr, nullptr};
constexpr Binder kImage{CreateImage, Repaint, nullptr, nullptr};
constexpr Binder kGroup{CreateGroup, Repaint, nullptr, nullptr};

}  // namespace

const Binder* PaintedBinder(controls::Kind kind) {
  switch (kind) {
    case controls::Kind::Panel:
      return &kPanel;
    case controls::Kind::SpeedButton:
      return &kButton;
    case controls::Kind::Image:
      return &kImage;
    case controls::Kind::GroupBox:
      return &kGroup;
    default:
      return nullptr;
  }
}

const Binder* BinderFor(controls::Kind kind) {
  if (const Binder* painted = PaintedBinder(kind)) return painted;
  return NativeBinder(kind);
}

}  // namespace ui::win32
