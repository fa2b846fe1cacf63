// Closing the window: File > Exit and the close box run the close operation, which saves
// the main settings and asks the application to quit.
#include <sys/stat.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "WindowFixture.h"
#include "support/Privileges.h"

using uitest::WindowFixture;

namespace {
const char* const kAddress = "127.0.0.32";
}

class CloseTest : public QObject {
  Q_OBJECT
 private slots:
  void fileExitWritesTheMainKeys() {
    WindowFixture w(kAddress, "Timer=abc\r\n");
    // A number that does not read keeps the file's text until the close writes the value.
    QVERIFY(w.SettingsFile().contains("Timer=abc\r\n"));
    QTest::keyClicks(w.Widget(w.form->Edit2), "80");
    QMenu* file = w.window->menuBar()->actions().value(0)->menu();
    QVERIFY(file != nullptr);
    file->actions().value(0)->trigger();

    QVERIFY(w.form->Closed());
    QVERIFY(!w.window->isVisible());
    QCOMPARE(w.platform.quits, 1);
    const QByteArray saved = w.SettingsFile();
    QVERIFY2(saved.startsWith("[relaypanel]\r\nIPV4=127.0.0.32\r\nTimer=10\r\nPort=8080\r\n"
                              "UseOnOff=0\r\nExitSec=60\r\nUseExit=0\r\n"),
             saved.constData());
    QVERIFY(saved.contains("[ON/OFF]\r\nS_CBx_1=0\r\nE_CBx_1=1\r\n"));
    QVERIFY(w.platform.messages.empty());
  }

  void closeBoxRunsTheSameClose() {
    WindowFixture w(kAddress);
    QVERIFY(!w.window->close());  // the window's own close operation does the hiding
    QVERIFY(w.form->Closed());
    QVERIFY(!w.window->isVisible());
    QCOMPARE(w.platform.quits, 1);
    // Once closed, the quit's own close of the windows goes through.
    QVERIFY(w.window->close());
    QCOMPARE(w.platform.quits, 1);
  }

  void bytesFromTheFileSurviveUntouched() {
    // Not valid UTF-8: shown with a replacement character, written back as it was read.
    WindowFixture w(kAddress, "Port=8\xFF\x38\r\n");
    QVERIFY(w.SettingsFile().contains("Port=8\xFF\x38\r\n"));
    w.Action(w.form->CloseX1)->trigger();
    QVERIFY(w.form->Closed());
    QVERIFY(w.SettingsFile().contains("\r\nPort=8\xFF\x38\r\n"));
  }

  void failingCloseQueryKeepsTheWindowOpen() {
    WindowFixture w(kAddress);
    // A directory where the settings file should be: every file operation fails.
    const QString settings = w.Path(QStringLiteral("relaypanel.ini"));
    QVERIFY(QFile::remove(settings));
    QVERIFY(QDir().mkdir(settings));
    QVERIFY(!w.window->close());
    QVERIFY(!w.form->Closed());
    QVERIFY(w.window->isVisible());
    QCOMPARE(w.platform.quits, 0);
    QCOMPARE(w.platform.messages.size(), std::size_t{1});
    QCOMPARE(w.platform.messages[0].caption, std::string("DU Rorez 9212"));
    QCOMPARE(w.platform.messages[0].text, std::string("Error...ON/OFF Write."));
    // The next request runs the whole close again.
    QVERIFY(QDir().rmdir(settings));
    w.Action(w.form->CloseX1)->trigger();
    QVERIFY(w.form->Closed());
    QCOMPARE(w.platform.quits, 1);
    QVERIFY(w.SettingsFile().contains("IPV4=127.0.0.32\r\n"));
  }

  // The auto-exit's own box does not hold back its next attempt: with the
  // settings file unusable, a second close attempt (and its box) comes while
  // the first box is open.
  void autoExitTriesAgainWhileItsBoxIsOpen() {
    WindowFixture w(kAddress, "ExitSec=1\r\nUseExit=1\r\n");
    const QString settings = w.Path(QStringLiteral("relaypanel.ini"));
    QVERIFY(QFile::remove(settings));
    QVERIFY(QDir().mkdir(settings));
    w.platform.showBoxes = true;
    std::size_t messagesWhileFirstOpen = 0;
    QElapsedTimer limit;
    limit.start();
    QTimer closer;
    connect(&closer, &QTimer::timeout, [&] {
      if (QApplication::activeModalWidget() == nullptr) return;
      if (w.platform.messages.size() < 2 && limit.elapsed() < 8000) return;
      // No box was closed yet: the first is still open under the others.
      if (messagesWhileFirstOpen == 0) messagesWhileFirstOpen = w.platform.messages.size();
      w.form->ExitCB.SetChecked(false);  // disarmed: no more attempts
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        box->buttons().value(0)->click();
      }
    });
    closer.start(20);
    QTRY_VERIFY_WITH_TIMEOUT(
        messagesWhileFirstOpen > 0 && QApplication::activeModalWidget() == nullptr, 15000);
    QVERIFY2(messagesWhileFirstOpen >= 2, qPrintable(QString::number(messagesWhileFirstOpen)));
    for (const uitest::Message& message : w.platform.messages) {
      QCOMPARE(message.text, std::string("Error...ON/OFF Write."));
    }
    QVERIFY(!w.form->Closed());
  }
  // A settings file this user may not write, whose presets the close would write
  // unchanged: File > Exit, the auto-exit tick and the close box are each refused, the
  // window stays open with the typed value, and once the file can be written the next
  // close saves it.
  void unwritableFileRefusesEveryCloseUntilWritable() {
    WindowFixture w(kAddress, "ExitSec=1\r\nUseExit=1\r\n");
    const QByteArray ini = QFile::encodeName(w.Path(QStringLiteral("relaypanel.ini")));
    const QByteArray folder = QFile::encodeName(w.dir.path());
    QTest::keyClicks(w.Widget(w.form->Edit2), "80");
    const QByteArray before = w.SettingsFile();
    QCOMPARE(::chmod(ini.constData(), 0444), 0);
    QCOMPARE(::chmod(folder.constData(), 0555), 0);
    {
      support::AsNobody nobody;
      QVERIFY(nobody.ok());
      // The auto-exit tick, then File > Exit and the close box with the timer disarmed.
      QTRY_VERIFY_WITH_TIMEOUT(!w.platform.messages.empty(), 10000);
      w.form->ExitCB.SetChecked(false);
      const std::size_t ticks = w.platform.messages.size();
      w.Action(w.form->CloseX1)->trigger();
      QVERIFY(!w.window->close());
      QCOMPARE(w.platform.messages.size(), ticks + 2);
    }
    for (const uitest::Message& message : w.platform.messages) {
      QCOMPARE(message.text, std::string("Error...ON/OFF Write."));
    }
    QVERIFY(!w.form->Closed());
    QVERIFY(w.window->isVisible());
    QCOMPARE(w.platform.quits, 0);
    QCOMPARE(w.SettingsFile(), before);

    QCOMPARE(::chmod(ini.constData(), 0666), 0);
    {
      support::AsNobody nobody;
      w.Action(w.form->CloseX1)->trigger();
    }
    QCOMPARE(::chmod(folder.constData(), 0755), 0);
    QVERIFY(w.form->Closed());
    QCOMPARE(w.platform.quits, 1);
    QVERIFY2(w.SettingsFile().contains("\r\nPort=8080\r\n"), w.SettingsFile().constData());
  }
};

QTEST_MAIN(CloseTest)
#include "ui_close_test.moc"
