#include "tools/relaybridge/Metrics.h"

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

bool Bit(std::uint8_t byte, std::size_t channel) {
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
      relayOn_(BuildGauge()
                   .Name("relaypanel_relay_on")
                   .Help("Whether the relay is on (1) or off (0), as last read. No sample while "
                         "its controller does not answer.")
                   .Register(registry_)),
      inputActive_(BuildGauge()
                       .Name("relaypanel_input_active")
                       .Help("Whether the input is active (1) or not (0), as last read. No "
                             "sample while its controller does not answer.")
                       .Register(registry_)),
      up_(BuildGauge()
              .Name("relaypanel_controller_up")
              .Help("Whether the controller answers the bridge (1) or not (0).")
              .Register(registry_)),
      exchanges_(BuildCounter()
                     .Name("relaypanel_exchanges_total")
                     .Help("Exchanges (a request and its reply) with the controller, by how "
                           "they ended.")
                     .Register(registry_)),
      durations_(BuildHistogram()
                     .Name("relaypanel_exchange_duration_seconds")
                     .Help("Time from a request to its reply, for the exchanges a controller "
                           "answered.")
                     .Register(registry_)),
      build_(BuildGauge()
                 .Name("relaypanel_build_info")
                 .Help("The bridge's version, as a label; the value is always 1.")
                 .Register(registry_)),
      cpuFamily_(BuildCounter()
                     .Name("process_cpu_seconds_total")
                     .Help("Total user and system CPU time spent in seconds.")
                     .Register(registry_)),
      residentFamily_(BuildGauge()
                          .Name("process_resident_memory_bytes")
                          .Help("Resident memory size in bytes.")
                          .Register(registry_)),
      openFdsFamily_(BuildGauge()
                         .Name("process_open_fds")
                         .Help("Number of open file descriptors.")
                         .Register(registry_)),
      startTimeFamily_(BuildGauge()
                           .Name("process_start_time_seconds")
                           .Help("Start time of the process since unix epoch in seconds.")
                           .Register(registry_)),
      duration_(durations_.Add({}, DurationBuckets())),
      cpu_(cpuFamily_.Add({})),
      resident_(residentFamily_.Add({})),
      openFds_(openFdsFamily_.Add({})),
      startTime_(startTimeFamily_.Add({})) {
  build_.Add({{"version", version}}).Set(1);
  units_.resize(core.Count());
  for (std::size_t i = 0; i < units_.size(); ++i) {
    const std::string& name = core.Config(i).name;
    Unit& unit = units_[i];
    unit.up = &up_.Add({{"controller", name}});
    for (std::size_t r = 0; r < kResults; ++r) {
      const auto result = static_cast<ExchangeResult>(r);
      unit.exchanges[r] = &exchanges_.Add({{"controller", name}, {"result", ResultLabel(result)}});
    }
  }
}

void Metrics::Read(std::size_t controller, const ControllerState& /*before*/) {
  const ControllerState& state = core_.State(controller);
  if (!state.inputs || !state.outputs) return;
  Unit& unit = units_[controller];
  if (!unit.relays[0]) Show(controller);
  for (std::size_t c = 0; c < 8; ++c) {
    unit.relays[c]->Set(Bit(*state.outputs, c) ? 1 : 0);
    // A clear input bit is an active input.
    unit.inputs[c]->Set(Bit(*state.inputs, c) ? 0 : 1);
  }
}

void Metrics::OnlineChanged(std::size_t controller) {
  const bool online = core_.State(controller).online.value_or(false);
  units_[controller].up->Set(online ? 1 : 0);
  if (!online) Hide(controller);
}

void Metrics::Exchanged(std::size_t controller, const ExchangeReport& exchange) {
  units_[controller].exchanges[static_cast<std::size_t>(exchange.result)]->Increment();
  // A time limit or a failed send says nothing of how fast the controller answers.
  if (exchange.result == ExchangeResult::Ok || exchange.result == ExchangeResult::BadReply ||
      exchange.result == ExchangeResult::Refused) {
    duration_.Observe(exchange.seconds);
  }
}

void Metrics::Show(std::size_t controller) {
  const ControllerConfig& config = core_.Config(controller);
  Unit& unit = units_[controller];
  for (std::size_t c = 0; c < 8; ++c) {
    const std::string channel = std::to_string(c + 1);
    unit.relays[c] = &relayOn_.Add(
        {{"controller", config.name}, {"channel", channel}, {"name", config.channelNames[c]}});
    unit.inputs[c] = &inputActive_.Add({{"controller", config.name}, {"channel", channel}});
  }
}

void Metrics::Hide(std::size_t controller) {
  Unit& unit = units_[controller];
  for (std::size_t c = 0; c < 8; ++c) {
    if (unit.relays[c]) relayOn_.Remove(unit.relays[c]);
    if (unit.inputs[c]) inputActive_.Remove(unit.inputs[c]);
    unit.relays[c] = unit.inputs[c] = nullptr;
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
  // One family at a time: a scrape of 10 000 controllers then holds the copies of one
  // family's samples at most, not of all of them at once.
  std::ostringstream out;
  const prometheus::TextSerializer serializer;
  const prometheus::Collectable* families[] = {&relayOn_,        &inputActive_,    &up_,
                                               &exchanges_,      &durations_,      &build_,
                                               &cpuFamily_,      &residentFamily_, &openFdsFamily_,
                                               &startTimeFamily_};
  for (const prometheus::Collectable* family : families) {
    serializer.Serialize(out, family->Collect());
  }
  return std::move(out).str();
}

}  // namespace relaybridge
