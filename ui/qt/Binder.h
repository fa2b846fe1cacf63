#pragma once
// One binder per control kind: it makes the Qt object that stands for a control of that
// kind, wires the user's input on it to the model, and shows the control's changes on it.
// Adding a kind means adding one binder (Binders.cpp) and nothing else in this binding.

#include <QObject>
#include <QSignalBlocker>
#include <functional>
#include <stdexcept>

#include "controls/Control.h"

class QMainWindow;
class QWidget;

namespace ui {

// What a binder may use of the binding that runs it.
class BindContext {
 public:
  virtual ~BindContext() = default;
  virtual QMainWindow& Window() = 0;
  // The object made for a control built earlier (nullptr when none was).
  virtual QObject* ObjectFor(const controls::Control& control) const = 0;
  // Runs one piece of the user's input for control as one event, then shows the model's
  // state on control again: whatever the widget did on its own gives way to the model.
  virtual void Input(controls::Control& control, const std::function<void()>& event) = 0;
};

// What a binder made: the object standing for the control (a widget or a menu action), and
// the widget its children go into (nullptr when it takes none).
struct Bound {
  QObject* object = nullptr;
  QWidget* container = nullptr;
};

class Binder {
 public:
  virtual ~Binder() = default;
  virtual controls::Kind KindBound() const = 0;
  virtual Bound Create(controls::Control& control, QWidget* parent, BindContext& context) const = 0;
  virtual void Apply(const controls::Control& control, QObject& object,
                     controls::Property what) const = 0;
};

// The binder of a kind.
const Binder& BinderFor(controls::Kind kind);

// A binder for the control class C shown by the Qt class W: both casts are checked here,
// once, so that a binder's own code deals in its own types only.
template <class C, class W>
class BinderOf : public Binder {
 public:
  controls::Kind KindBound() const final { return C::kKind; }
  Bound Create(controls::Control& control, QWidget* parent, BindContext& context) const final {
    return Make(controls::As<C>(control), parent, context);
  }
  void Apply(const controls::Control& control, QObject& object,
             controls::Property what) const final {
    W* shown = qobject_cast<W*>(&object);
    if (shown == nullptr) throw std::logic_error("a binder met an object it did not make");
    // The program's own changes are no input of the user's.
    const QSignalBlocker quiet(shown);
    Show(controls::As<C>(control), *shown, what);
  }

 protected:
  virtual Bound Make(C& control, QWidget* parent, BindContext& context) const = 0;
  virtual void Show(const C& control, W& shown, controls::Property what) const = 0;
};

}  // namespace ui
