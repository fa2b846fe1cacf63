#pragma once
// The bridge's Prometheus metrics: each controller's relays, inputs and availability as the
// core last knew them, its exchanges counted by result, the exchanges' round trips, the
// build and the process. It listens to the core on the bridge's thread and holds a
// reference to every sample it changes, so a change costs the same for 10 000 controllers
// as for one. Text() may be called from any thread.
//
// What a scrape sees of a controller: up is 0 until it first answers and whenever it stops;
// its relays and inputs have samples only while it answers (a stale state would read as
// the truth); its exchange counters exist from the start, at 0, for each result.

#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

#include "tools/relaybridge/Core.h"

namespace relaybridge {

class Metrics : public CoreListener {
 public:
  // version: the bridge's, for relaypanel_build_info.
  Metrics(const Core& core, const std::string& version);
  Metrics(const Metrics&) = delete;
  Metrics& operator=(const Metrics&) = delete;

  // The exposition in Prometheus's text format (text/plain; version=0.0.4), with the
  // process's figures read now. A figure that cannot be read keeps its last value and is
  // logged once, until it can be read again.
  std::string Text();

  // CoreListener
  void Read(std::size_t controller, const ControllerState& before) override;
  void OnlineChanged(std::size_t controller) override;
  void Exchanged(std::size_t controller, const ExchangeReport& exchange) override;

  // The exchanges' result label, one value per ExchangeResult.
  static const char* ResultLabel(ExchangeResult result);
  // The round trip histogram's upper bounds, in seconds: a reply on a LAN takes about a
  // millisecond, a busy controller tens of them, and none waits past the 1 s limit.
  static const std::vector<double>& DurationBuckets();

 private:
  static constexpr std::size_t kResults = 5;  // ExchangeResult's values, Ok to Error
  struct Unit {
    prometheus::Gauge* up = nullptr;
    // Null while the controller's states have no sample.
    std::array<prometheus::Gauge*, 8> relays{}, inputs{};
    std::array<prometheus::Counter*, kResults> exchanges{};
  };

  void Show(std::size_t controller);
  void Hide(std::size_t controller);
  void ReadProcess();

  const Core& core_;
  prometheus::Registry registry_;
  // Every family, in the order a scrape shows them.
  prometheus::Family<prometheus::Gauge>& relayOn_;
  prometheus::Family<prometheus::Gauge>& inputActive_;
  prometheus::Family<prometheus::Gauge>& up_;
  prometheus::Family<prometheus::Counter>& exchanges_;
  prometheus::Family<prometheus::Histogram>& durations_;
  prometheus::Family<prometheus::Gauge>& build_;
  prometheus::Family<prometheus::Counter>& cpuFamily_;
  prometheus::Family<prometheus::Gauge>& residentFamily_;
  prometheus::Family<prometheus::Gauge>& openFdsFamily_;
  prometheus::Family<prometheus::Gauge>& startTimeFamily_;
  // Their samples without labels.
  prometheus::Histogram& duration_;
  prometheus::Counter& cpu_;
  prometheus::Gauge& resident_;
  prometheus::Gauge& openFds_;
  prometheus::Gauge& startTime_;
  std::vector<Unit> units_;

  std::mutex textMutex_;  // one Text() at a time: the process figures below are its own
  double cpuCounted_ = 0;
  std::string processError_;  // what was last logged of the process figures
};

}  // namespace relaybridge
