// Windows half of the stop signals: the C runtime's SIGINT (Ctrl+C), SIGBREAK (Ctrl+Break)
// and SIGTERM. The runtime puts a signal back to its default before it calls the handler,
// so the handler installs itself again.

#include <csignal>
#include <iterator>

#include "tools/relayctl/StopSignals.h"
#include "tools/relayctl/StopSignalsCount.h"

namespace relayctl {

namespace {

extern "C" void TakeSignal(int signal) {
  std::signal(signal, TakeSignal);
  stop_signals::Record(signal);
}

constexpr int kSignals[] = {SIGINT, SIGBREAK, SIGTERM};
using Handler = void (*)(int);

}  // namespace

struct StopSignals::Saved {
  Handler previous[std::size(kSignals)]{};
};

StopSignals::StopSignals() : saved_(std::make_unique<Saved>()) {
  stop_signals::Reset();
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    saved_->previous[i] = std::signal(kSignals[i], TakeSignal);
  }
}

StopSignals::~StopSignals() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (saved_->previous[i] != SIG_ERR) std::signal(kSignals[i], saved_->previous[i]);
  }
}

std::string StopSignals::Name(int signal) {
  switch (signal) {
    case SIGINT:
      return "Ctrl+C";
    case SIGBREAK:
      return "Ctrl+Break";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "signal " + std::to_string(signal);
  }
}

}  // namespace relayctl
