// Binders of the kinds the binding draws itself: panels, speed buttons, the image and the
// group boxes.
#include <array>

#include "controls/Simple.h"
#include "controls/SpeedButton.h"
#include "ui/win32/Binder.h"
#include "ui/win32/Painted.h"

namespace ui::win32 {

namespace {

// A control of class C drawn as a painted window of kind K: any change repaints it, as
// its picture is drawn from the model.
template <class C, PaintedKind K>
class PaintedBinder : public BinderOf<C> {
  HWND Make(C& control, HWND parent, UINT, Binding& binding) const override {
    return CreatePainted(K, control, parent, 0, binding.Scaling().Of(control.bounds));
  }
  void Show(const C&, HWND window, controls::Property, Binding&) const override {
    ::InvalidateRect(window, nullptr, FALSE);
  }
};

const PaintedBinder<controls::Panel, PaintedKind::Panel> kPanel;
const PaintedBinder<controls::SpeedButton, PaintedKind::Button> kButton;
const PaintedBinder<controls::Image, PaintedKind::Image> kImage;
const PaintedBinder<controls::GroupBox, PaintedKind::Container> kGroup;

const std::array<const Binder*, 4> kPainted = {&kPanel, &kButton, &kImage, &kGroup};

}  // namespace

std::span<const Binder* const> PaintedBinders() {
  return kPainted;
}

}  // namespace ui::win32
