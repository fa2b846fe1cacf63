// The broker goes away and comes back empty: the bridge reconnects and puts back its
// availability, discovery and states.

#include "BridgeFixture.h"

namespace bridgetest {
namespace {

class BrokerRestartTest : public BridgeFixture {};

TEST_F(BrokerRestartTest, StatesAndDiscoveryAreRepublishedAfterReconnecting) {
  StartSims({{"--outputs", "0x81"}});
  StartBridge();
  probe_.reset();
  broker_.Stop();
  // Meanwhile the controller changes: the republished state is the current one.
  sims_[0]->Command("output 2 on");
  broker_.Start();

  Probe fresh(broker_.port());
  // The first retry comes a second after the loss; the poll after it sees relay 2.
  ASSERT_TRUE(fresh.WaitFor(BridgeAvailability(), "online", 8000ms)) << bridge_->Log();
  ASSERT_TRUE(fresh.WaitFor(Relay(1, 2), "ON", 5000ms)) << bridge_->Log();
  EXPECT_TRUE(fresh.WaitFor(Relay(1, 8), "ON"));
  EXPECT_TRUE(fresh.WaitFor("relaypanel/rack1/availability", "online"));
  // A state may come from a poll before the reconnected bridge has subscribed again; the
  // last discovery config comes after that subscription.
  ASSERT_TRUE(fresh.WaitForCount(LastConfig("rack1"), 1));
  fresh.Sync();
  std::size_t configs = 0;
  for (const auto& [topic, payload] : fresh.Current())
    configs += topic.rfind("homeassistant/", 0) == 0;
  // Sixteen entities and the bridge's own device.
  EXPECT_EQ(configs, 17u);

  // And commands work again.
  fresh.Publish(Relay(1, 4) + "/set", "ON");
  EXPECT_TRUE(fresh.WaitFor(Relay(1, 4), "ON"));
  EXPECT_NE(bridge_->Log().find("next try in"), std::string::npos);
}

}  // namespace
}  // namespace bridgetest
