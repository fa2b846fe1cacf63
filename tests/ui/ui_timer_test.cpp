// The QTimer behind a controls::Timer, and the window's timers armed through it.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <map>
#include <set>

#include "WindowFixture.h"
#include "ui/qt/MainWindow.h"
#include "ui/qt/QtPlatform.h"
#include "ui/qt/TimerBackend.h"

class TimerTest : public QObject {
  Q_OBJECT
 private:
  int ticks = 0;

  std::unique_ptr<ui::TimerBackend> Back(controls::Timer& timer) {
    timer.OnTimer = [this](controls::Timer&) { ++ticks; };
    return std::make_unique<ui::TimerBackend>(timer);
  }

 private slots:
  void init() { ticks = 0; }

  void runsOnlyWhenEnabledWithAnInterval() {
    controls::Timer timer("T", 0, true);
    auto backend = Back(timer);
    QVERIFY(!backend->Backing().isActive());  // interval 0 never ticks
    timer.SetInterval(250);
    QVERIFY(backend->Backing().isActive());
    QCOMPARE(backend->Backing().interval(), 250);
    timer.SetEnabled(false);
    QVERIFY(!backend->Backing().isActive());
    // Longer than QTimer can count: it never ticks.
    timer.SetInterval(3'000'000'000u);
    timer.SetEnabled(true);
    QVERIFY(!backend->Backing().isActive());
    timer.SetInterval(2'147'483'647u);
    QVERIFY(backend->Backing().isActive());
  }

  void sameValueKeepsTheCountdown() {
    controls::Timer timer("T", 60000, true);
    auto backend = Back(timer);
    const int id = backend->Backing().timerId();
    QVERIFY(id > 0);
    timer.SetInterval(60000);
    timer.SetEnabled(true);
    QCOMPARE(backend->Backing().timerId(), id);
    timer.SetInterval(30000);
    QCOMPARE(backend->Backing().interval(), 30000);
  }

  void ticksReachTheModel() {
    controls::Timer timer("T", 10, true);
    auto backend = Back(timer);
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, 5000);
    timer.SetEnabled(false);
    const int stopped = ticks;
    QTest::qWait(50);  // the subject: no tick comes within five intervals of the stop
    QCOMPARE(ticks, stopped);
  }

  void ticksGoOnWhileAMessageBoxIsOpen() {
    controls::Timer timer("T", 10, true);
    auto backend = Back(timer);
    QTimer closer;
    int ticksWhileOpen = 0;
    QElapsedTimer limit;
    limit.start();
    connect(&closer, &QTimer::timeout, this, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      if (ticks < 3 && limit.elapsed() < 5000) return;
      ticksWhileOpen = ticks;
      box->buttons().value(0)->click();
    });
    closer.start(5);
    ui::QtPlatform platform;
    platform.ShowMessage("DU Rorez 9212", app::MessageIcon::Stop, "Error...SetData.");
    QVERIFY(ticksWhileOpen >= 3);
  }

  void aHandlersOwnBoxDoesNotHoldBackItsNextTick() {
    controls::Timer timer("T", 20, true);
    ui::QtPlatform platform;
    bool open = false;
    int ticksWhileOpen = 0;
    timer.OnTimer = [&](controls::Timer& self) {
      ++ticks;
      if (open) {
        ++ticksWhileOpen;
        return;
      }
      open = true;
      platform.ShowMessage("DU Rorez 9212", app::MessageIcon::Stop, "Error...ON/OFF Write.");
      open = false;
      self.SetEnabled(false);
    };
    ui::TimerBackend backend(timer);
    // Closes the box once two more ticks came while it was open, or after 5 s.
    QElapsedTimer limit;
    limit.start();
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || (ticksWhileOpen < 2 && limit.elapsed() < 5000)) return;
      box->buttons().value(0)->click();
    });
    closer.start(5);
    QTRY_VERIFY_WITH_TIMEOUT(ticks > 0 && !open && !timer.Enabled(), 10000);
    QVERIFY2(ticksWhileOpen >= 2, qPrintable(QString::number(ticksWhileOpen)));
  }

  void autoExitIsArmedFromTheSettingsFile() {
    uitest::WindowFixture w("127.0.0.35", "ExitSec=7\r\nUseExit=1\r\n");
    const QTimer& backing = w.window->Binding().BackendFor(w.form->Timer2).Backing();
    QVERIFY(backing.isActive());
    QCOMPARE(backing.interval(), 7000);
    QVERIFY(!w.window->Binding().BackendFor(w.form->Timer1).Backing().isActive());
    w.form->ExitCB.Click();  // disarmed by the user
    QVERIFY(!backing.isActive());
  }

  // A timer beyond the design's two gets a backend of its own, each backend counts down its
  // own timer's interval, and a tick runs its own timer's handler only.
  void everyTimerOfTheFormHasABackendOfItsOwn() {
    uitest::TestPlatform platform;
    app::TForm1 form(platform);  // not created: no file, no socket
    controls::Timer extra("Timer3", 0, false, &form.Form1);
    std::map<const controls::Timer*, int> ran;
    for (controls::Timer* timer : form.Form1.Timers()) {
      timer->OnTimer = [&ran](controls::Timer& self) { ++ran[&self]; };
    }
    QCOMPARE(form.Form1.Timers().size(), std::size_t{3});
    ui::MainWindow window(form);
    ui::FormBinding& binding = window.Binding();

    std::set<const ui::TimerBackend*> backends;
    std::uint32_t interval = 60000;
    for (controls::Timer* timer : form.Form1.Timers()) {
      backends.insert(&binding.BackendFor(*timer));
      timer->SetInterval(interval += 1000);
      timer->SetEnabled(true);
    }
    QCOMPARE(backends.size(), std::size_t{3});
    for (controls::Timer* timer : form.Form1.Timers()) {
      const QTimer& backing = binding.BackendFor(*timer).Backing();
      QVERIFY2(backing.isActive(), timer->Name().c_str());
      QCOMPARE(backing.interval(), static_cast<int>(timer->Interval()));
    }

    for (controls::Timer* ticking : form.Form1.Timers()) {
      ran.clear();
      for (controls::Timer* timer : form.Form1.Timers()) timer->SetEnabled(timer == ticking);
      ticking->SetInterval(10);
      QTRY_VERIFY_WITH_TIMEOUT(ran[ticking] >= 2, 5000);
      ticking->SetEnabled(false);
      QCOMPARE(ran.size(), std::size_t{1});
    }
  }
};

QTEST_MAIN(TimerTest)
#include "ui_timer_test.moc"
