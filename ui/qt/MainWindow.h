#pragma once
// The main window's frame: fixed size, centred at its first showing, and the window
// system's close request turned into the window's close operation.

#include <QMainWindow>
#include <memory>

#include "app/MainForm.h"
#include "ui/qt/FormBinding.h"

namespace ui {

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(app::TForm1& form);
  ~MainWindow() override;

  FormBinding& Binding() { return *binding_; }

  // Centres the window's frame on its screen's work area and shows it (the first showing
  // runs FormShow). Under a window manager the frame is known only once the window is up:
  // the window is centred again as soon as it is.
  void ShowCentred();

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Centre();

  app::TForm1& form_;
  // Before binding_: making the binding a child already sends this window an event.
  bool awaitingFrame_ = false;  // shown centred, the frame not yet known
  FormBinding* binding_;        // a child QObject of this window
};

}  // namespace ui
