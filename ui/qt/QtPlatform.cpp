#include "ui/qt/QtPlatform.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QScreen>
#include <QStringList>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "settings/IniNames.h"

namespace ui {

QString MessageDisplayText(const std::string& text) {
  QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}

namespace {

// Centred on the screen, not on whatever window happens to be active.
class CentredMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      move(area.center() - QPoint(width() / 2, height() / 2));
    }
  }
};

QMessageBox::Icon BoxIcon(app::MessageIcon icon) {
  // The stop icon and the error icon are the same picture on this desktop.
  switch (icon) {
    case app::MessageIcon::Stop:
    case app::MessageIcon::Error:
      break;
  }
  return QMessageBox::Critical;
}

// The launcher's full path, searched on PATH as the shell would (an empty entry is the
// current directory), or "" when none is an executable file. Found before spawning, so a
// missing launcher is a plain "no" whatever the spawn can report back.
std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string_view dirs = path != nullptr ? path : "/bin:/usr/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string_view::npos) end = dirs.size();
    std::string candidate(dirs.substr(start, end - start));
    candidate = candidate.empty() ? program : candidate + "/" + program;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return {};
}

}  // namespace

void QtPlatform::ShowMessage(const std::string& caption, app::MessageIcon icon,
                             const std::string& text) {
  CentredMessageBox box(BoxIcon(icon),
                        QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())),
                        MessageDisplayText(text), QMessageBox::Ok);
  // The text may hold what a user typed (a URL): never read it as markup.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  // exec runs a nested event loop: the timers go on ticking while the box is open.
  box.exec();
}

bool QtPlatform::OpenUrl(const std::string& url) {
  // The URL's bytes as they are (no text conversion on the way), as the only argument.
  std::string program = "xdg-open";
  const std::string launcher = FindOnPath(program);
  if (launcher.empty()) return false;
  std::string argument = url;
  char* const argv[] = {program.data(), argument.data(), nullptr};
  pid_t child = 0;
  // posix_spawn also reports a launcher found but not startable as its result.
  if (::posix_spawn(&child, launcher.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  // Not waited for here: the launcher may take its time. Reaped when it ends.
  std::thread([child] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

void QtPlatform::Quit() {
  QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
}

std::string QtPlatform::ExecutablePath() {
  return settings::ExecutablePath();
}

}  // namespace ui
