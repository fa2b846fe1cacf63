#include "InProcessBridge.h"

#include <algorithm>

namespace bridgetest {

void InProcessBridge::Configure() {
  config_.mqtt.bridgeId = kSelf;
  config_.mqtt.clientId = std::string("relaybridge-") + kSelf;
  config_.mqtt.haStatusTopic = "homeassistant/status";
  config_.mqtt.intervalMs = static_cast<int>(kInterval.count());
  config_.mqtt.discovery = form_;
}

void InProcessBridge::Start(const std::vector<std::vector<std::string>>& sims) {
  Configure();
  for (const auto& extra : sims) {
    sims_.push_back(std::make_unique<testsupport::SimProcess>(extra));
    relaybridge::ControllerConfig controller;
    controller.name = "rack" + std::to_string(sims_.size());
    controller.address = host_;
    controller.port = sims_.back()->port();
    config_.controllers.push_back(controller);
  }
  StartBridge();
}

void InProcessBridge::StartMany(int count) {
  Configure();
  sims_.push_back(std::make_unique<testsupport::SimProcess>(
      std::vector<std::string>{"--controllers", std::to_string(count)}));
  for (int k = 1; k <= count; ++k) {
    relaybridge::ControllerConfig controller;
    controller.name = "rack" + std::to_string(k);
    controller.address = "127.0.0." + std::to_string(k);
    controller.port = sims_.back()->port();
    config_.controllers.push_back(controller);
  }
  StartBridge();
}

void InProcessBridge::StartBridge() {
  inbox_.SetWake([this] { loop_.Wake(); });
  side_ = std::make_unique<relaybridge::FleetSide>(config_.controllers, replyTimeoutMs_, loop_);
  bridge_ = std::make_unique<relaybridge::Bridge>(config_, *side_, mqtt_, inbox_);
  mqtt_.Start();
}

void InProcessBridge::Turn() {
  if (exit_) return;
  loop_.RunOnce(Clock::now());
  std::vector<relaybridge::Event> events = inbox_.TakeNow();
  for (const relaybridge::Event& event : events) {
    jobsDone_ += event.type == relaybridge::Event::Type::JobDone;
  }
  exit_ = bridge_->Turn(std::move(events), now_);
}

bool InProcessBridge::Until(const std::function<bool()>& done) {
  const Clock::time_point end = Clock::now() + 30s;
  Turn();
  while (!done() && !exit_) {
    if (Clock::now() >= end) return false;
    loop_.RunOnce(inbox_.Empty() ? end : Clock::now());
    std::vector<relaybridge::Event> events = inbox_.TakeNow();
    for (const relaybridge::Event& event : events) {
      jobsDone_ += event.type == relaybridge::Event::Type::JobDone;
    }
    exit_ = bridge_->Turn(std::move(events), now_);
  }
  return done();
}

void InProcessBridge::FirstPoll() {
  ASSERT_TRUE(Until([&] { return jobsDone_ >= config_.controllers.size(); }));
}

void InProcessBridge::StartRunning(const std::vector<std::string>& sim) {
  Start({sim});
  FirstPoll();
  ASSERT_TRUE(Connect());
  mqtt_.Take();
}

void InProcessBridge::NextPoll() {
  const std::size_t before = jobsDone_;
  now_ += kInterval;
  ASSERT_TRUE(Until([&] { return jobsDone_ >= before + config_.controllers.size(); }));
}

void InProcessBridge::Advance(std::chrono::milliseconds by) {
  now_ += by;
  Turn();
}

::testing::AssertionResult InProcessBridge::Connect() {
  mqtt_.Connect();
  const std::string last = SensorConfig("rack" + std::to_string(config_.controllers.size()), 8);
  if (!Until([&] { return !On(last).empty(); })) {
    return ::testing::AssertionFailure()
           << "the bridge did not publish " << last << (exit_ ? " (stopped)" : "");
  }
  return ::testing::AssertionSuccess();
}

bool InProcessBridge::Command(int rack, int channel, const std::string& payload) {
  return mqtt_.Deliver(Relay(rack, channel) + "/set", payload);
}

std::string InProcessBridge::Relay(int rack, int channel) {
  return "relaypanel/rack" + std::to_string(rack) + "/relay/" + std::to_string(channel);
}

std::string InProcessBridge::Input(int rack, int channel) {
  return "relaypanel/rack" + std::to_string(rack) + "/input/" + std::to_string(channel);
}

std::string InProcessBridge::Availability(int rack) {
  return "relaypanel/rack" + std::to_string(rack) + "/availability";
}

std::string InProcessBridge::Status(int rack) {
  return "relaypanel/rack" + std::to_string(rack) + "/status";
}

std::string InProcessBridge::Claim(const std::string& controller) {
  return "relaypanel/" + controller + "/bridge";
}

std::string InProcessBridge::BridgeAvailability(const std::string& identity) {
  return "relaypanel/bridge/" + identity + "/availability";
}

std::string InProcessBridge::Inventory(const std::string& controller) {
  return std::string("relaypanel/bridge/") + kSelf + "/controller/" + controller;
}

std::string InProcessBridge::SwitchConfig(const std::string& controller, int channel) {
  return "homeassistant/switch/relaypanel_" + controller + "_relay_" + std::to_string(channel) +
         "/config";
}

std::string InProcessBridge::SensorConfig(const std::string& controller, int channel) {
  return "homeassistant/binary_sensor/relaypanel_" + controller + "_input_" +
         std::to_string(channel) + "/config";
}

std::vector<std::string> InProcessBridge::On(const std::string& topic) const {
  std::vector<std::string> payloads;
  for (const Publish& p : mqtt_.Published()) {
    if (p.topic == topic) payloads.push_back(p.payload);
  }
  return payloads;
}

std::size_t InProcessBridge::Writes(int rack) const {
  const std::vector<std::string> requests = sims_[static_cast<std::size_t>(rack - 1)]->Requests();
  return static_cast<std::size_t>(std::count_if(
      requests.begin(), requests.end(), [](const auto& r) { return r.rfind("VEDOVIZ1", 0) == 0; }));
}

int InProcessBridge::Outputs(int rack) {
  const std::string status = sims_[static_cast<std::size_t>(rack - 1)]->Command("status");
  const std::size_t at = status.find("outputs ");
  return at == std::string::npos ? -1 : std::stoi(status.substr(at + 8), nullptr, 0);
}

}  // namespace bridgetest
