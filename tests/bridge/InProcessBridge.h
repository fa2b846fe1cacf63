#pragma once
// The bridge's logic in the test's own process: the real Bridge and FleetSide against
// relaysim controllers on loopback, with RecordingMqtt for the broker and the test's own
// clock. Time stands still until the test moves it, so every timer and poll round comes
// exactly when the test says; the test's thread runs the bridge's loop, and replies from
// the controllers are waited for as events.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RecordingMqtt.h"
#include "support/SimProcess.h"
#include "tools/relaybridge/Bridge.h"
#include "tools/relaybridge/Config.h"
#include "tools/relaybridge/FleetSide.h"
#include "tools/relaybridge/Inbox.h"
#include "tools/relaybridge/Loop.h"

namespace bridgetest {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

class InProcessBridge : public ::testing::Test {
 protected:
  using Clock = relaybridge::Bridge::Clock;
  static constexpr std::chrono::milliseconds kInterval{1000};
  static constexpr const char* kSelf = "here";

  // One relaysim per entry (its extra arguments), named rack1, rack2, ... in the bridge's
  // configuration; then the bridge, not yet connected.
  void Start(const std::vector<std::vector<std::string>>& sims);
  // count controllers from one relaysim (rack1 at 127.0.0.1, rack2 at 127.0.0.2, ...),
  // then the bridge, not yet connected.
  void StartMany(int count);
  void Configure();
  void StartBridge();
  // The first poll round, run to its end before the bridge connects, so what it publishes
  // at connecting is known in full.
  void FirstPoll();
  // One controller (relaysim with these arguments) and the bridge serving it, its first
  // publishes taken.
  void StartRunning(const std::vector<std::string>& sim);
  // Connects and runs until the bridge serves its controllers (its last config is out; in
  // the device form on a first start, the last migration marker).
  ::testing::AssertionResult Connect();
  // Moves the clock on and runs what is due then.
  void Advance(std::chrono::milliseconds by);
  // The next poll round (the clock moved on by the interval), run to its end.
  void NextPoll();
  // Acts on what has arrived, at the test's time.
  void Turn();
  // Turns as events arrive until done() holds, the bridge stops, or 30 s pass (a bound for a loaded
  // machine, never waited out when all is well).
  bool Until(const std::function<bool()>& done);
  // Delivers a command as another client would (false when the bridge does not listen).
  bool Command(int rack, int channel, const std::string& payload);

  // Topics under the base topic relaypanel and the prefix homeassistant.
  static std::string Relay(int rack, int channel);
  static std::string Input(int rack, int channel);
  static std::string Availability(int rack);
  static std::string Status(int rack);
  static std::string Claim(const std::string& controller);
  static std::string BridgeAvailability(const std::string& identity = kSelf);
  static std::string Inventory(const std::string& controller);
  static std::string SwitchConfig(const std::string& controller, int channel);
  static std::string SensorConfig(const std::string& controller, int channel);
  // The publishes on one topic since the last Take.
  std::vector<std::string> On(const std::string& topic) const;
  // Writes the sim's console has seen.
  std::size_t Writes(int rack) const;
  int Outputs(int rack);

  // The form the tests written before the device form were written for; a test of the
  // device form sets it before Start.
  relaybridge::DiscoveryForm form_ = relaybridge::DiscoveryForm::Entity;
  // The wait for each reply; a silent controller's poll ends well within a test's patience.
  int replyTimeoutMs_ = 300;
  // How the configuration names each controller's host.
  std::string host_ = "127.0.0.1";
  relaybridge::BridgeConfig config_;
  relaybridge::Loop loop_;
  relaybridge::Inbox inbox_;
  RecordingMqtt mqtt_{relaybridge::PostingTo(inbox_)};
  std::vector<std::unique_ptr<testsupport::SimProcess>> sims_;
  std::unique_ptr<relaybridge::FleetSide> side_;
  std::unique_ptr<relaybridge::Bridge> bridge_;
  Clock::time_point now_ = Clock::time_point(std::chrono::hours(1));
  std::size_t jobsDone_ = 0;
  std::optional<int> exit_;  // once the bridge has stopped
};

// A table case's test name from its "what", any byte but letters and digits made "_".
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
  std::string name = param.param.what;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

}  // namespace bridgetest
