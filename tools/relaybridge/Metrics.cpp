#include "tools/relaybridge/Metrics.h"

#include <prometheus/metric_family.h>
#include <prometheus/text_serializer.h>

#include <sstream>
#include <utility>

#include "tools/relaybridge/Log.h"
#include "tools/relaybridge/ProcessStats.h"

namespace relaybridge {

namespace {

using prometheus::BuildCounter;
using prometheus::BuildGauge;
using prometheus::BuildHistogram;
using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

constexpr const char* kChannels[] = {"1", "2", "3", "4", "5", "6", "7", "8"};

// A family of this bridge's controllers, its samples added by the caller.
std::vector<MetricFamily> Family(const char* name, const char* help, MetricType type,
                                 std::size_t samples) {
  std::vector<MetricFamily> family(1);
  family[0].name = name;
  family[0].help = help;
  family[0].type = type;
  family[0].metric.reserve(samples);
  return family;
}

ClientMetric& Add(std::vector<MetricFamily>& family, std::vector<ClientMetric::Label> labels) {
  ClientMetric& sample = family[0].metric.emplace_back();
  sample.label = std::move(labels);
  return sample;
}

bool Bit(std::uint32_t byte, std::size_t channel) {
  return (byte >> channel) & 1;
}

}  // namespace

const char* Metrics::ResultLabel(ExchangeResult result) {
  switch (result) {
    case ExchangeResult::Ok:
      return "ok";
    case ExchangeResult::Timeout:
      return "timeout";
    case ExchangeResult::BadReply:
      return "bad_reply";
    case ExchangeResult::Refused:
      return "refused";
    case ExchangeResult::Error:
      return "error";
  }
  return "error";
}

const std::vector<double>& Metrics::DurationBuckets() {
  static const std::vector<double> buckets = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                              0.05,   0.1,   0.25,   0.5,   1};
  return buckets;
}

Metrics::Metrics(const Core& core, const std::string& version)
    : core_(core),
      units_(core.Count()),
      duration_(BuildHistogram()
                    .Name("relaypanel_exchange_duration_seconds")
                    .Help("Time from a request to its reply, for the exchanges a controller "
                          "answered.")
                    .Register(registry_)
                    .Add({}, DurationBuckets())),
      cpu_(BuildCounter()
               .Name("process_cpu_seconds_total")
               .Help("Total user and system CPU time spent in seconds.")
               .Register(registry_)
               .Add({})),
      resident_(BuildGauge()
                    .Name("process_resident_memory_bytes")
                    .Help("Resident memory size in bytes.")
                    .Register(registry_)
                    .Add({})),
      openFds_(BuildGauge()
                   .Name("process_open_fds")
                   .Help("Number of open file descriptors.")
                   .Register(registry_)
                   .Add({})),
      startTime_(BuildGauge()
                     .Name("process_start_time_seconds")
                     .Help("Start time of the process since unix epoch in seconds.")
                     .Register(registry_)
                     .Add({})) {
  BuildGauge()
      .Name("relaypanel_build_info")
      .Help("The bridge's version, as a label; the value is always 1.")
      .Register(registry_)
      .Add({{"version", version}})
      .Set(1);
}

void Metrics::Read(std::size_t controller, const ControllerState& /*before*/) {
  const ControllerState& state = core_.State(controller);
  if (!state.inputs || !state.outputs) return;
  Unit& unit = units_[controller];
  const std::uint32_t up = unit.state.load(std::memory_order_relaxed) & kUp;
  unit.state.store(up | kRead | std::uint32_t{*state.inputs} << 8 | *state.outputs,
                   std::memory_order_relaxed);
}

void Metrics::OnlineChanged(std::size_t controller) {
  Unit& unit = units_[controller];
  const std::uint32_t was = unit.state.load(std::memory_order_relaxed);
  // Gone silent: what it said last may no longer hold, so its states go with it.
  unit.state.store(core_.State(controller).online.value_or(false) ? was | kUp : 0,
                   std::memory_order_relaxed);
}

void Metrics::Exchanged(std::size_t controller, const ExchangeReport& exchange) {
  units_[controller].exchanges[static_cast<std::size_t>(exchange.result)].fetch_add(
      1, std::memory_order_relaxed);
  // A time limit or a failed send says nothing of how fast the controller answers.
  if (exchange.result == ExchangeResult::Ok || exchange.result == ExchangeResult::BadReply ||
      exchange.result == ExchangeResult::Refused) {
    duration_.Observe(exchange.seconds);
  }
}

// One family at a time, each freed before the next is made: a scrape of 10 000
// controllers holds the copies of 80 000 samples at most.
void Metrics::WriteControllers(std::ostream& out) const {
  const prometheus::TextSerializer serializer;
  const std::size_t n = units_.size();
  std::vector<std::uint32_t> states(n);
  for (std::size_t i = 0; i < n; ++i) states[i] = units_[i].state.load(std::memory_order_relaxed);

  {
    auto family = Family("relaypanel_relay_on",
                         "Whether the relay is on (1) or off (0), as last read. No sample while "
                         "its controller does not answer.",
                         MetricType::Gauge, 8 * n);
    for (std::size_t i = 0; i < n; ++i) {
      if (!(states[i] & kRead)) continue;
      const ControllerConfig& config = core_.Config(i);
      for (std::size_t c = 0; c < 8; ++c) {
        Add(family, {{"controller", config.name},
                     {"channel", kChannels[c]},
                     {"name", config.channelNames[c]}})
            .gauge.value = Bit(states[i], c) ? 1 : 0;
      }
    }
    serializer.Serialize(out, family);
  }
  {
    auto family = Family("relaypanel_input_active",
                         "Whether the input is active (1) or not (0), as last read. No sample "
                         "while its controller does not answer.",
                         MetricType::Gauge, 8 * n);
    for (std::size_t i = 0; i < n; ++i) {
      if (!(states[i] & kRead)) continue;
      const std::string& name = core_.Config(i).name;
      for (std::size_t c = 0; c < 8; ++c) {
        // A clear input bit is an active input.
        Add(family, {{"controller", name}, {"channel", kChannels[c]}}).gauge.value =
            Bit(states[i], 8 + c) ? 0 : 1;
      }
    }
    serializer.Serialize(out, family);
  }
  {
    auto family =
        Family("relaypanel_controller_up",
               "Whether the controller answers the bridge (1) or not (0).", MetricType::Gauge, n);
    for (std::size_t i = 0; i < n; ++i) {
      Add(family, {{"controller", core_.Config(i).name}}).gauge.value = states[i] & kUp ? 1 : 0;
    }
    serializer.Serialize(out, family);
  }
  {
    auto family = Family("relaypanel_exchanges_total",
                         "Exchanges (a request and its reply) with the controller, by how "
                         "they ended.",
                         MetricType::Counter, kResults * n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::string& name = core_.Config(i).name;
      for (std::size_t r = 0; r < kResults; ++r) {
        Add(family, {{"controller", name}, {"result", ResultLabel(static_cast<ExchangeResult>(r))}})
            .counter.value =
            static_cast<double>(units_[i].exchanges[r].load(std::memory_order_relaxed));
      }
    }
    serializer.Serialize(out, family);
  }
}

void Metrics::ReadProcess() {
  const ProcessStats stats = ReadProcessStats();
  if (stats.cpuSeconds && *stats.cpuSeconds > cpuCounted_) {
    cpu_.Increment(*stats.cpuSeconds - cpuCounted_);
    cpuCounted_ = *stats.cpuSeconds;
  }
  if (stats.residentBytes) resident_.Set(*stats.residentBytes);
  if (stats.openFds) openFds_.Set(*stats.openFds);
  if (stats.startTime) startTime_.Set(*stats.startTime);

  std::string error;
  for (const std::string& e : stats.errors) error += (error.empty() ? "" : "; ") + e;
  if (!error.empty() && error != processError_) Log("metrics: " + error);
  processError_ = error;
}

std::string Metrics::Text() {
  const std::lock_guard<std::mutex> lock(textMutex_);
  ReadProcess();
  std::ostringstream out;
  WriteControllers(out);
  prometheus::TextSerializer().Serialize(out, registry_.Collect());
  return std::move(out).str();
}

}  // namespace relaybridge
