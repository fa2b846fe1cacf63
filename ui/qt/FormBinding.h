#pragma once
// The binding between the window's control model and its Qt widgets: one widget (or menu
// action) per control, made by its kind's binder at its design geometry, mirroring its
// control through the control's observer, and the user's input handed to the model as one
// event each.

#include <QObject>
#include <functional>
#include <memory>
#include <unordered_map>

#include "app/MainForm.h"
#include "controls/Control.h"
#include "ui/qt/Binder.h"
#include "ui/qt/TimerBackend.h"

class QAction;
class QMainWindow;
class QWidget;

namespace ui {

class FormBinding : public QObject, private controls::Observer, private BindContext {
  Q_OBJECT
 public:
  // Builds the menu bar and the central widget of window from form's control tree.
  FormBinding(app::TForm1& form, QMainWindow& window);
  ~FormBinding() override;

  // The widget standing for a control (the central widget for the form, the page widget
  // for a tab sheet, the menu bar for the menu); nullptr for menu items.
  QWidget* WidgetFor(const controls::Control& control) const;
  // The action standing for a menu item (a sub-menu's own action for a menu heading).
  QAction* ActionFor(const controls::Control& control) const;
  // The backend of one of the form's timers; a timer of no form has none (logic_error).
  const TimerBackend& BackendFor(const controls::Timer& timer) const;

 private:
  // controls::Observer
  void Changed(controls::Control& control, controls::Property what) override;
  // BindContext
  QMainWindow& Window() override { return window_; }
  QObject* ObjectFor(const controls::Control& control) const override;
  void Input(controls::Control& control, const std::function<void()>& event) override;

  void Build(controls::Control& control, QWidget* parent);
  void ApplyAll(controls::Control& control);
  void BuildTabChain();

  app::TForm1& form_;
  QMainWindow& window_;
  std::unordered_map<const controls::Control*, QObject*> objects_;
  // One backend per timer of the form.
  std::unordered_map<const controls::Timer*, std::unique_ptr<TimerBackend>> timers_;
};

}  // namespace ui
