// The program itself: started in a directory with a settings file, ended by the system.
#include <grp.h>
#include <signal.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "support/Process.h"

class ProgramTest : public QObject {
  Q_OBJECT
 private slots:
  void terminationSignalsSaveTheMainKeysAndExitZero_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int{SIGTERM};
    QTest::newRow("SIGINT") << int{SIGINT};
  }
  void terminationSignalsSaveTheMainKeysAndExitZero() {
    QFETCH(int, signal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The program's settings file is named after it: relaypanel.ini, section [relaypanel].
    const QString path = dir.filePath(QStringLiteral("relaypanel.ini"));
    QFile settings(path);
    QVERIFY(settings.open(QIODevice::WriteOnly));
    // "abc" reads as the default and stays in the file until the main keys are saved.
    settings.write("[relaypanel]\r\nIPV4=127.0.0.36\r\nTimer=abc\r\n");
    settings.close();

    QProcess program;
    program.setWorkingDirectory(dir.path());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(RELAYPANEL_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    // The presets section appears when the window is first shown.
    const auto contents = [&] {
      QFile file(path);
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QVERIFY(QTest::qWaitFor([&] { return contents().contains("[ON/OFF]"); }, 20000));
    QVERIFY(contents().contains("Timer=abc\r\n"));

    ::kill(static_cast<pid_t>(program.processId()), signal);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(contents().startsWith("[relaypanel]\r\nIPV4=127.0.0.36\r\nTimer=10\r\nPort=80\r\n"),
             contents().constData());
  }

  void autoExitClosesLikeFileExitAndExitsZero() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("relaypanel.ini"));
    QFile settings(path);
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(
        "[relaypanel]\r\nIPV4=127.0.0.36\r\nTimer=abc\r\nExitSec="
        "1\r\nUseExit=1\r\n");
    settings.close();

    QProcess program;
    program.setWorkingDirectory(dir.path());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(RELAYPANEL_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    // One second after start-up the close operation runs by itself and the loop ends.
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray contents = saved.readAll();
    QVERIFY2(contents.startsWith("[relaypanel]\r\nIPV4=127.0.0.36\r\nTimer=10\r\nExitSec=1\r\n"
                                 "UseExit=1\r\n"),
             contents.constData());
    QVERIFY(contents.contains("[ON/OFF]\r\n"));
  }

  // The system ends a window whose settings directory it cannot write (its
  // first box, the failed creation of the file, open): the program ends at once
  // with exit code 0 and the failed final save on stderr.
  void terminationWithAnUnwritableDirectoryEndsAtOnce() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess program;
    program.setWorkingDirectory(dir.path());
    const bool root = ::geteuid() == 0;
    if (root) {
      // Root writes anywhere: the program runs as nobody, the directory stays
      // root's.
      QVERIFY(QFile::setPermissions(
          dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
      program.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
          ::_exit(127);
        }
      });
    } else {
      QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    }
    program.start(QStringLiteral(RELAYPANEL_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    // Sent once the program handles the signal (before that it would simply die
    // of it).
    const QString status = QStringLiteral("/proc/%1/status").arg(program.processId());
    const auto handlesTerm = [&]() -> bool {
      QFile file(status);
      if (!file.open(QIODevice::ReadOnly)) return false;
      for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
          const qulonglong caught = line.mid(7).trimmed().toULongLong(nullptr, 16);
          return ((caught >> (SIGTERM - 1)) & 1u) != 0;
        }
      }
      return false;
    };
    QVERIFY(QTest::qWaitFor(handlesTerm, 20000));
    // Its box is open: the program sleeps in the box's event loop.
    const auto pid = static_cast<pid_t>(program.processId());
    QVERIFY2(QTest::qWaitFor([&] { return testsupport::AsleepInPoll(pid); }, 20000),
             "the program never waited in its box");
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    QVERIFY2(program.waitForFinished(2000), "still running 2 s after SIGTERM");
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("relaypanel.ini"))));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QByteArray errors = program.readAllStandardError();
    QVERIFY2(errors.contains("DU Rorez 9212: "), errors.constData());
    QVERIFY(
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  }
};

QTEST_MAIN(ProgramTest)
#include "ui_program_test.moc"
