#pragma once
// The bridge's Prometheus metrics: each controller's relays, inputs and availability as the
// core last knew them, its exchanges counted by result, the exchanges' round trips, the
// build and the process. It listens to the core on the bridge's thread; Text() may be
// called from any thread.
//
// What a scrape sees of a controller: up is 0 until it first answers and whenever it stops;
// its relays and inputs have samples only while it answers (a stale state would read as
// the truth); its exchange counters exist from the start, at 0, for each result.
//
// The per-controller samples (16 states, up and 5 counters each) are kept as a few atomics
// per controller and handed to prometheus-cpp's serializer as its own metric families at
// each scrape. A registry family holds each of its samples in a map of label strings: about
// 450 bytes a sample, 100 MB for 10 000 controllers. A change stays one atomic write.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <ostream>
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
  // One controller as a scrape shows it. Written on the bridge's thread only.
  struct Unit {
    // The outputs (bits 0-7), the inputs (8-15), kUp and kRead.
    std::atomic<std::uint32_t> state{0};
    std::array<std::atomic<std::uint64_t>, kResults> exchanges{};
  };
  static constexpr std::uint32_t kUp = 1u << 16;    // it answers
  static constexpr std::uint32_t kRead = 1u << 17;  // its states were read since it answers

  void WriteControllers(std::ostream& out) const;
  void ReadProcess();

  const Core& core_;
  std::vector<Unit> units_;
  // The bridge's own samples: the round trips, the build and the process.
  prometheus::Registry registry_;
  prometheus::Histogram& duration_;
  prometheus::Counter& cpu_;
  prometheus::Gauge& resident_;
  prometheus::Gauge& openFds_;
  prometheus::Gauge& startTime_;

  std::mutex textMutex_;  // one Text() at a time: the process figures below are its own
  double cpuCounted_ = 0;
  std::string processError_;  // what was last logged of the process figures
};

}  // namespace relaybridge
