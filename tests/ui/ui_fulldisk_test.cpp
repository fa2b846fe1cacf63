// The final save on a full disk: the close was accepted, so the failure must reach the
// user anyway, in a box that stays until it is dismissed and on stderr.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include "WindowFixture.h"
#include "support/Mounts.h"

using uitest::WindowFixture;

namespace {

const char* const kAddress = "127.0.0.39";

// Before main, so before any thread: the small disks this program mounts are its own.
std::string privateMountsFailure;
const bool privateMounts = support::EnterPrivateMounts(&privateMountsFailure);

// Standard error sent to a file meanwhile.
class CapturedStderr {
 public:
  CapturedStderr() : saved_(::dup(2)) {
    if (file_.open()) ::dup2(file_.handle(), 2);
  }
  ~CapturedStderr() { Restore(); }
  QByteArray Text() {
    Restore();
    QFile read(file_.fileName());
    return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  QTemporaryFile file_;
  int saved_;
};

}  // namespace

class FullDiskTest : public QObject {
  Q_OBJECT
 private slots:
  void finalSaveFailureStaysOnScreenAndReachesStderr() {
    if (!privateMounts) QSKIP(privateMountsFailure.c_str());
    WindowFixture w(kAddress);
    QTest::keyClicks(w.Widget(w.form->Edit2), "80");
    const QByteArray before = w.SettingsFile();

    // The same file, owned by this user, on a disk with no room left.
    const std::string folder = QFile::encodeName(w.dir.path()).toStdString();
    std::string why;
    QVERIFY2(support::MountSmallDisk(folder, 64 * 1024, &why), why.c_str());
    QVERIFY(QDir::setCurrent(w.dir.path()));
    {
      QFile file(w.Path(QStringLiteral("relaypanel.ini")));
      QVERIFY(file.open(QIODevice::WriteOnly));
      QCOMPARE(file.write(before), before.size());
    }
    QVERIFY2(support::FillDisk(folder, &why), why.c_str());

    w.platform.showBoxes = true;
    QString boxText;
    int quitsWhileOpen = -1;
    QTimer closer;
    connect(&closer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      boxText = box->text();
      quitsWhileOpen = w.platform.quits;
      box->buttons().value(0)->click();
    });
    closer.start(20);
    QByteArray errors;
    {
      CapturedStderr captured;
      w.Action(w.form->CloseX1)->trigger();
      errors = captured.Text();
    }
    closer.stop();

    QVERIFY(w.form->Closed());
    QCOMPARE(boxText, QStringLiteral("ストリームへの書き込みエラー."));
    QCOMPARE(quitsWhileOpen, 0);
    QCOMPARE(w.platform.quits, 1);
    QVERIFY2(errors.contains("DU Rorez 9212: ストリームへの書き込みエラー.\n"), errors.constData());
    // The failed save left the old file whole.
    QCOMPARE(w.SettingsFile(), before);
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
    QCOMPARE(::umount2(folder.c_str(), MNT_DETACH), 0);
  }
};

QTEST_MAIN(FullDiskTest)
#include "ui_fulldisk_test.moc"
