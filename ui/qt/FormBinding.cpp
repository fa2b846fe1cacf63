/*
 * Builds one Qt object per control of the form's tree through each kind's binder and records it in
 * objects_, then links the tab order, makes itself every control's observer, pushes every property
 * once and gives each form timer a backend. Later model changes arrive through Changed and go to
 * the kind's binder Apply. User input comes in through Input, which hands the event to the form
 * and then pushes the control's properties again. The destructor detaches the observers before the
 * timer backends are destroyed.
 */
#include "ui/qt/FormBinding.h"

#include <QAction>
#include <QMainWindow>
#include <QWidget>
#include <stdexcept>

namespace ui {

FormBinding::FormBinding(app::TForm1& form, QMainWindow& window)
    : QObject(&window), form_(form), window_(window) {
  // The whole tree is built first, so the tab chain and the first ApplyAll find every control's
  // object already recorded.
  Build(form_.Form1, nullptr);
  BuildTabChain();
  controls::ForEachControl(form_.Form1, [this](controls::Control& control) {
    control.SetObserver(this);
    ApplyAll(control);
  });
  for (controls::Timer* timer : form_.Form1.Timers()) {
    timers_[timer] = std::make_unique<TimerBackend>(*timer, this);
  }
  // The initial focus goes to Edit1, but only when it has a widget (not a menu action).
  if (QWidget* first = WidgetFor(form_.Edit1)) first->setFocus();
}

FormBinding::~FormBinding() {
  controls::ForEachControl(form_.Form1,
                           [](controls::Control& control) { control.SetObserver(nullptr); });
  timers_.clear();
}

QObject* FormBinding::ObjectFor(const controls::Control& control) const {
  const auto found = objects_.find(&control);
  return found == objects_.end() ? nullptr : found->second;
}

QWidget* FormBinding::WidgetFor(const controls::Control& control) const {
  return qobject_cast<QWidget*>(ObjectFor(control));
}

QAction* FormBinding::ActionFor(const controls::Control& control) const {
  return qobject_cast<QAction*>(ObjectFor(control));
}

const TimerBackend& FormBinding::BackendFor(const controls::Timer& timer) const {
  const auto found = timers_.find(&timer);
  if (found == timers_.end()) throw std::logic_error("timer " + timer.Name() + " has no backend");
  return *found->second;
}

void FormBinding::Input(controls::Control& control, const std::function<void()>& event) {
  form_.Deliver(event);
  // Every property of the control is pushed again after the event, so the widget ends up showing
  // the model's state, not merely what the user did.
  ApplyAll(control);
}

void FormBinding::Build(controls::Control& control, QWidget* parent) {
  const Bound bound = BinderFor(control.GetKind()).Create(control, parent, *this);
  // Children are parented to bound.container, which need not be bound.object, and the recursion is
  // as deep as the control tree.
  objects_[&control] = bound.object;
  for (controls::Control* child : control.Children()) Build(*child, bound.container);
}

void FormBinding::BuildTabChain() {
  QWidget* previous = nullptr;
  for (const controls::Control* control : controls::TabChain(form_.Form1)) {
    QWidget* widget = WidgetFor(*control);
    // Controls without a widget, or whose widget takes no focus, are left out of the chain, so for
    // A, B (no focus), C the only order set is A then C.
    if (widget == nullptr || widget->focusPolicy() == Qt::NoFocus) continue;
    if (previous != nullptr) QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
}

void FormBinding::Changed(controls::Control& control, controls::Property what) {
  // A control with no recorded object is ignored.
  if (QObject* object = ObjectFor(control))
    BinderFor(control.GetKind()).Apply(control, *object, what);
}

void FormBinding::ApplyAll(controls::Control& control) {
  for (controls::Property what : controls::kAllProperties) {
    // The window itself is shown by the program's start; its hiding is mirrored as it comes.
    if (what == controls::Property::Visible && control.GetKind() == controls::Kind::Form) continue;
    Changed(control, what);
  }
}

}  // namespace ui
