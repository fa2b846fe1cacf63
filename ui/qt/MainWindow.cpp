#include "ui/qt/MainWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QShowEvent>

namespace ui {

MainWindow::MainWindow(app::TForm1& form)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                               Qt::WindowCloseButtonHint),
      form_(form),
      binding_(new FormBinding(form, *this)) {
  // The client area is fixed; the window is the menu bar plus that area, never resized.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

MainWindow::~MainWindow() {
  // The binding unhooks itself from the controls before the widgets go.
  delete binding_;
}

void MainWindow::ShowCentred() {
  adjustSize();
  Centre();
  awaitingFrame_ = true;
  show();
}

void MainWindow::Centre() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QSize outer = frameGeometry().size();
  // move() places the frame's top-left corner.
  move(area.x() + (area.width() - outer.width()) / 2,
       area.y() + (area.height() - outer.height()) / 2);
}

bool MainWindow::event(QEvent* event) {
  const bool handled = QMainWindow::event(event);
  // The window manager has framed the window: centre the frame now that its size is known.
  if (awaitingFrame_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
      frameGeometry().size() != size()) {
    awaitingFrame_ = false;
    Centre();
  }
  return handled;
}

void MainWindow::showEvent(QShowEvent* event) {
  // The first showing runs FormShow before the window reaches the screen; the model
  // ignores later calls.
  if (!event->spontaneous() && !form_.Shown()) form_.Show();
  QMainWindow::showEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Once the close operation has run (the quit request then closes the windows), let go.
  if (form_.Closed()) {
    QMainWindow::closeEvent(event);
    return;
  }
  // The close box, Alt+F4, the system menu: the window's own close operation decides.
  event->ignore();
  form_.Deliver([this] { form_.Close(); });
}

}  // namespace ui
