// How the session and the system end the program: the commit-data query, the session's
// quit, and termination signals.
#include <signal.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "WindowFixture.h"
#include "ui/qt/SessionHooks.h"

using uitest::WindowFixture;

class SessionTest : public QObject {
  Q_OBJECT
 private:
  std::unique_ptr<WindowFixture> w;
  std::unique_ptr<ui::SessionHooks> hooks;

 private slots:
  void init() {
    w = std::make_unique<WindowFixture>("127.0.0.37");
    hooks = std::make_unique<ui::SessionHooks>(*w->form);
  }
  void cleanup() {
    hooks.reset();
    w.reset();
  }

  // Signals while a box is open: the closing steps run once, their error goes
  // to stderr and no box opens for it; the open box closes.
  void signalsWhileABoxIsOpenCloseOnce() {
    // Every settings operation fails: a directory stands where the file should
    // be.
    const QString settings = w->Path(QStringLiteral("relaypanel.ini"));
    QVERIFY(QFile::remove(settings));
    QVERIFY(QDir().mkdir(settings));
    w->platform.showBoxes = true;
    QTemporaryFile errors;
    QVERIFY(errors.open());
    const int savedStderr = ::dup(2);
    ::dup2(errors.handle(), 2);
    int raised = 0;
    // Reads of the signal pipe: the hooks read it all at each one, after their own slot ran.
    int handled = 0;
    int handledAtLast = 0;
    auto* notifier = hooks->findChild<QSocketNotifier*>();
    QVERIFY(notifier != nullptr);
    connect(notifier, &QSocketNotifier::activated, this, [&] { ++handled; });
    QElapsedTimer limit;
    limit.start();
    QTimer signaller;
    connect(&signaller, &QTimer::timeout, [&] {
      // Boxes still open after 5 s are closed here, so that the test ends either way.
      if (limit.elapsed() > 5000) {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          box->buttons().value(0)->click();
        }
        return;
      }
      // While the box is open, then after the closing steps ran.
      if (raised == 5 || (QApplication::activeModalWidget() == nullptr && !w->form->Closed())) {
        return;
      }
      ++raised;
      ::raise(SIGTERM);
      handledAtLast = handled;
    });
    signaller.start(20);
    // The close query fails and shows its box; the signals come while it is
    // open.
    w->form->Deliver([&] { w->form->Close(); });
    QTRY_VERIFY_WITH_TIMEOUT(raised == 5, 10000);
    // Every signal raised has been handled: the signal pipe was read after the last one.
    QTRY_VERIFY_WITH_TIMEOUT(handled > handledAtLast, 10000);
    std::fflush(stderr);
    ::dup2(savedStderr, 2);
    ::close(savedStderr);
    QVERIFY(w->form->Closed());
    QCOMPARE(w->platform.messages.size(), std::size_t{1});
    QCOMPARE(w->platform.messages[0].text, std::string("Error...ON/OFF Write."));
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    errors.seek(0);
    const QList<QByteArray> lines = errors.readAll().split('\n');
    QCOMPARE(lines.count(QByteArray()), 1);  // one line, then the end
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith("DU Rorez 9212: "), lines[0].constData());
  }

  void commitDataSavesThePresetsAndKeepsTheWindow() {
    w->form->S_ChB_2.Click();
    hooks->RunCloseQuery();
    QVERIFY(w->SettingsFile().contains("\r\nS_ChB_2=1\r\n"));
    QVERIFY(!w->form->Closed());
    QVERIFY(w->window->isVisible());
    QCOMPARE(w->platform.quits, 0);
  }

  void sessionQuitRunsTheClosingStepsWithoutTheQuery() {
    w->form->Edit2.SetText("8081");
    w->form->S_ChB_2.Click();
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    QVERIFY(w->form->Closed());
    QVERIFY(!w->window->isVisible());
    const QByteArray saved = w->SettingsFile();
    QVERIFY(saved.contains("\r\nPort=8081\r\n"));
    QVERIFY(saved.contains("\r\nS_ChB_2=0\r\n"));  // no close query: presets not saved
  }

  void terminationSignalEndsTheProgram_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int{SIGTERM};
    QTest::newRow("SIGINT") << int{SIGINT};
  }
  void terminationSignalEndsTheProgram() {
    QFETCH(int, signal);
    w->form->Edit2.SetText("8082");
    ::raise(signal);
    QTRY_VERIFY_WITH_TIMEOUT(w->form->Closed(), 10000);
    QVERIFY(w->SettingsFile().contains("\r\nPort=8082\r\n"));
  }
};

QTEST_MAIN(SessionTest)
#include "ui_session_test.moc"
