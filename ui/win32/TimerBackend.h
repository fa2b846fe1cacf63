#pragma once
// A controls::Timer on the Windows timer of the main window.

#include <windows.h>

#include "controls/Timer.h"

namespace ui::win32 {

class TimerBackend : private controls::TimerObserver {
 public:
  TimerBackend(controls::Timer& timer, HWND window, UINT_PTR id);
  ~TimerBackend() override;
  TimerBackend(const TimerBackend&) = delete;
  TimerBackend& operator=(const TimerBackend&) = delete;

  UINT_PTR Id() const { return id_; }
  // WM_TIMER with this timer's id.
  void Elapsed();

 private:
  void TimerRestarted(controls::Timer& timer) override;
  void Apply();

  controls::Timer& timer_;
  HWND window_;
  UINT_PTR id_;
};

}  // namespace ui::win32
