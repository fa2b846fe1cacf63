// POSIX half of the stop signals: sigaction without SA_RESTART for SIGINT, SIGTERM, SIGHUP.

#include <signal.h>

#include <iterator>

#include "tools/relayctl/StopSignals.h"

namespace relayctl {

namespace {

volatile sig_atomic_t firstSignal = 0;
volatile sig_atomic_t lastSignal = 0;
volatile sig_atomic_t signalCount = 0;

extern "C" void TakeSignal(int signal) {
  if (firstSignal == 0) firstSignal = signal;
  lastSignal = signal;
  signalCount = signalCount + 1;
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

struct StopSignals::Saved {
  struct sigaction previous[std::size(kSignals)]{};
};

StopSignals::StopSignals() : saved_(std::make_unique<Saved>()) {
  firstSignal = 0;
  lastSignal = 0;
  signalCount = 0;
  struct sigaction action {};
  action.sa_handler = TakeSignal;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], &action, &saved_->previous[i]);
  }
}

StopSignals::~StopSignals() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], &saved_->previous[i], nullptr);
  }
}

int StopSignals::Count() {
  return signalCount;
}

int StopSignals::First() {
  return firstSignal;
}

int StopSignals::Last() {
  return lastSignal;
}

std::string StopSignals::Name(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal);
  }
}

}  // namespace relayctl
