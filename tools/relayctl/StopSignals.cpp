// The count of stop signals, the same on every system; installing the handler is the
// system's half (StopSignalsPosix.cpp, StopSignalsWin.cpp).

#include "tools/relayctl/StopSignals.h"
#include "tools/relayctl/StopSignalsCount.h"

namespace relayctl {

namespace {

volatile std::sig_atomic_t firstSignal = 0;
volatile std::sig_atomic_t lastSignal = 0;
volatile std::sig_atomic_t signalCount = 0;

}  // namespace

namespace stop_signals {

void Reset() {
  firstSignal = 0;
  lastSignal = 0;
  signalCount = 0;
}

void Record(int signal) {
  if (firstSignal == 0) firstSignal = signal;
  lastSignal = signal;
  signalCount = signalCount + 1;
}

}  // namespace stop_signals

int StopSignals::Count() {
  return signalCount;
}

int StopSignals::First() {
  return firstSignal;
}

int StopSignals::Last() {
  return lastSignal;
}

}  // namespace relayctl
