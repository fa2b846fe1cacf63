#pragma once
// The stop requests a command catches to finish its work first (cycle): SIGINT, SIGTERM and
// SIGHUP on POSIX; Ctrl+C (SIGINT), Ctrl+Break (SIGBREAK) and SIGTERM on Windows. One
// implementation file per system (StopSignalsPosix.cpp, StopSignalsWin.cpp). While an
// object lives the signals are counted instead of ending the process; a wait in progress
// ends early (no SA_RESTART), the previous handling comes back when it goes.

#include <memory>
#include <string>

namespace relayctl {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  static int Count();  // signals caught since the object was made
  static int First();  // the first one's number, 0 before any
  static int Last();   // the latest one's number, 0 before any
  // "SIGINT", "SIGTERM", ...
  static std::string Name(int signal);

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace relayctl
