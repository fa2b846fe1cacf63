// In process: the move between the discovery forms step by step on the test's clock, and
// what a lost connection in the middle of it does.

#include <algorithm>

#include "InProcessBridge.h"
#include "tools/relaybridge/Discovery.h"

namespace bridgetest {
namespace {

class InProcessMigrationTest : public InProcessBridge {
 protected:
  static constexpr auto kPause = relaybridge::Bridge::kMigrationPause;
  static std::string DeviceConfig() { return "homeassistant/device/relaypanel_rack1/config"; }

  // The per-entity topics of rack1, each with the payloads published on it since the last
  // Take.
  std::vector<Strings> OldTopics() const {
    std::vector<Strings> all;
    for (int channel = 1; channel <= 8; ++channel) {
      all.push_back(On(SwitchConfig("rack1", channel)));
      all.push_back(On(SensorConfig("rack1", channel)));
    }
    return all;
  }
};

TEST_F(InProcessMigrationTest, TheStepsComeAPauseApartAndAnInterruptedMoveStartsAgain) {
  form_ = relaybridge::DiscoveryForm::Device;
  Start({{}});
  FirstPoll();
  ASSERT_TRUE(Connect());
  // Step one: every old topic told to migrate, retained; no device config yet.
  for (const Strings& payloads : OldTopics()) {
    EXPECT_EQ(payloads, Strings{relaybridge::MigrateDiscovery()});
  }
  EXPECT_TRUE(On(DeviceConfig()).empty());
  EXPECT_EQ(On(Inventory("rack1")), Strings{"1"});
  // The states go out at once: they do not wait for the move.
  EXPECT_EQ(On(Relay(1, 1)).size(), 1u);
  mqtt_.Take();

  // The connection is lost before step two: nothing of the old connection's steps comes
  // after the new one started; the move starts again.
  mqtt_.Disconnect();
  Turn();
  ASSERT_TRUE(Connect());
  for (const Strings& payloads : OldTopics()) {
    EXPECT_EQ(payloads, Strings{relaybridge::MigrateDiscovery()});
  }
  mqtt_.Take();

  Advance(kPause - std::chrono::milliseconds(1));
  EXPECT_TRUE(On(DeviceConfig()).empty());
  Advance(std::chrono::milliseconds(1));
  EXPECT_EQ(On(DeviceConfig()).size(), 1u);
  for (const Strings& payloads : OldTopics()) EXPECT_TRUE(payloads.empty());
  mqtt_.Take();

  Advance(kPause);
  for (const Strings& payloads : OldTopics()) EXPECT_EQ(payloads, Strings{""});
  EXPECT_EQ(On(Inventory("rack1")), Strings{"device"});
  EXPECT_TRUE(On(DeviceConfig()).empty());
  mqtt_.Take();

  // Moved: a new connection publishes the device config at once and nothing else.
  mqtt_.Disconnect();
  mqtt_.Connect();
  ASSERT_TRUE(Until([&] { return !On(DeviceConfig()).empty(); }));
  for (const Strings& payloads : OldTopics()) EXPECT_TRUE(payloads.empty());
}

}  // namespace
}  // namespace bridgetest
