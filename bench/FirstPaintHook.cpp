// Linked into the start-up benchmark's two programs (the real start-up code and the bare
// baseline), so neither needs an argument or a setting of its own: both run on the
// offscreen platform and, right after the first paint of their main window, are closed as
// a user closes them (the window's close operation; for relaypanel the same as File >
// Exit), and their event loop ends.
//
// When RELAYPANEL_BENCH_FD names an open descriptor, the moment of the first paint
// (CLOCK_MONOTONIC, nanoseconds, 8 bytes) is written to it: the runner splits the process's
// life there into "to first paint" and "close". The write also marks that moment in a
// system-call trace.

#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace {

// Before main: the platform is chosen when the application object is made.
[[maybe_unused]] const bool kOffscreen = [] {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return true;
}();

void ReportFirstPaint() {
  const char* fd = std::getenv("RELAYPANEL_BENCH_FD");
  if (fd == nullptr) return;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const std::int64_t ns = std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
  [[maybe_unused]] const ssize_t written = ::write(std::atoi(fd), &ns, sizeof ns);
}

class FirstPaint : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType()) {
      QWidget* window = static_cast<QWidget*>(watched)->window();
      if (qobject_cast<QMainWindow*>(window) != nullptr) {
        seen_ = true;
        ReportFirstPaint();
        // The rest of this paint pass runs first; then the window is closed, and the event
        // loop ends (relaypanel's close operation ends it itself; the extra quit is then a
        // no-op).
        QPointer<QWidget> target(window);
        QTimer::singleShot(0, QCoreApplication::instance(), [target] {
          if (target) target->close();
          QCoreApplication::quit();
        });
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool seen_ = false;
};

void Install() {
  QCoreApplication* app = QCoreApplication::instance();
  app->installEventFilter(new FirstPaint(app));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Install)
