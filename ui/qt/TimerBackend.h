#pragma once
// A QTimer behind a controls::Timer: the model decides when the countdown restarts, the
// QTimer only measures it and hands each tick back to the model.

#include <QObject>
#include <QTimer>
#include <cstdint>

#include "controls/Timer.h"

namespace ui {

class TimerBackend : public QObject, private controls::TimerObserver {
  Q_OBJECT
 public:
  // A tick goes to the model as an event of its own, posted to the event loop: the timer
  // event has returned by the time the handler runs, so a modal box the handler opens does
  // not hold back the timer's next tick. At most one tick is waiting at a time.
  explicit TimerBackend(controls::Timer& timer, QObject* parent = nullptr);
  ~TimerBackend() override;

  const QTimer& Backing() const { return qtimer_; }

 private:
  void TimerRestarted(controls::Timer& timer) override;
  void Apply();
  void Elapsed();

  controls::Timer& timer_;
  QTimer qtimer_;
  bool waiting_ = false;         // a tick is posted and has not run yet
  std::uint64_t countdown_ = 0;  // a posted tick of an earlier countdown does not run
};

}  // namespace ui
