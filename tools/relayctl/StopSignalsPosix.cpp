// POSIX half of the stop signals: sigaction without SA_RESTART for SIGINT, SIGTERM, SIGHUP.

#include <signal.h>

#include <iterator>

#include "tools/relayctl/StopSignals.h"
#include "tools/relayctl/StopSignalsCount.h"

namespace relayctl {

namespace {

extern "C" void TakeSignal(int signal) {
  stop_signals::Record(signal);
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

struct StopSignals::Saved {
  struct sigaction previous[std::size(kSignals)]{};
};

StopSignals::StopSignals() : saved_(std::make_unique<Saved>()) {
  stop_signals::Reset();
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
