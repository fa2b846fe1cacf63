#include "ui/win32/TimerBackend.h"

#include <stdexcept>

namespace ui::win32 {

namespace {

// The error of a timer the system cannot provide.
constexpr const char* kNoTimer =
    "\xE3\x82\xBF\xE3\x82\xA4\xE3\x83\x9E\xE3\x83\xBC\xE3\x82\x92\xE5\x8F\x96\xE5\xBE\x97"
    "\xE3\x81\xA7\xE3\x81\x8D\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93";

}  // namespace

TimerBackend::TimerBackend(controls::Timer& timer, HWND window, UINT_PTR id)
    : timer_(timer), window_(window), id_(id) {
  timer_.SetObserver(this);
  Apply();
}

TimerBackend::~TimerBackend() {
  timer_.SetObserver(nullptr);
  ::KillTimer(window_, id_);
}

void TimerBackend::Elapsed() {
  // The system keeps the countdown going; the model starts its own and runs the handler.
  timer_.Tick();
}

void TimerBackend::TimerRestarted(controls::Timer&) {
  Apply();
}

void TimerBackend::Apply() {
  // Cancels the running countdown; setting the timer anew starts a full one.
  ::KillTimer(window_, id_);
  // An interval beyond the system's longest (a negative spinner value times 1000, read
  // unsigned) never elapses in a run of this program: no timer at all.
  if (!timer_.Running() || timer_.Interval() > USER_TIMER_MAXIMUM) return;
  if (::SetTimer(window_, id_, timer_.Interval(), nullptr) == 0) throw std::runtime_error(kNoTimer);
}

}  // namespace ui::win32
