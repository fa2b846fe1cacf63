#pragma once
// What the stop-signal handler of either system records; shared by StopSignals.cpp and the
// system's own half.

#include <csignal>

namespace relayctl::stop_signals {

// Starts counting afresh (a new StopSignals object).
void Reset();
// Records one signal: async-signal-safe, only plain stores to sig_atomic_t.
void Record(int signal);

}  // namespace relayctl::stop_signals
