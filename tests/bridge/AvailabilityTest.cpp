// Availability: a silent controller goes offline and back, its commands fail visibly
// meanwhile; the bridge says offline when it stops, and its last will says so when it dies.

#include "BridgeFixture.h"

namespace bridgetest {
namespace {

class AvailabilityTest : public BridgeFixture {};

TEST_F(AvailabilityTest, ASilentControllerGoesOfflineAndComesBack) {
  StartSims({{"--outputs", "0x02"}, {}});
  StartBridge();
  sims_[0]->Command("fault silent on");
  // Within two poll intervals (one second each), with a little room for the machine.
  ASSERT_TRUE(probe_->WaitFor("relaypanel/rack1/availability", "offline", 2500ms))
      << bridge_->Log();
  EXPECT_EQ(probe_->Last("relaypanel/rack2/availability"), "online");
  EXPECT_EQ(probe_->Last(BridgeAvailability()), "online");

  // A command now fails at once: the state as it was, an error, no datagram, nothing kept
  // for later.
  const std::size_t states = probe_->Count(Relay(1, 2));
  probe_->Publish(Relay(1, 2) + "/set", "OFF");
  ASSERT_TRUE(probe_->WaitForCount("relaypanel/rack1/status", 1));
  EXPECT_NE(probe_->Last("relaypanel/rack1/status")->find("offline"), std::string::npos);
  ASSERT_TRUE(probe_->WaitForCount(Relay(1, 2), states + 1));
  EXPECT_EQ(probe_->Last(Relay(1, 2)), "ON");

  sims_[0]->Command("fault silent off");
  ASSERT_TRUE(probe_->WaitFor("relaypanel/rack1/availability", "online", 2500ms));
  EXPECT_EQ(Writes(1), 0u);
  EXPECT_EQ(Outputs(1), 0x02);

  // Changes made behind the bridge's back are seen at the next poll.
  sims_[0]->Command("input 4 on");
  sims_[0]->Command("output 6 on");
  EXPECT_TRUE(probe_->WaitFor("relaypanel/rack1/input/4", "ON", 2500ms));
  EXPECT_TRUE(probe_->WaitFor(Relay(1, 6), "ON", 2500ms));
}

TEST_F(AvailabilityTest, ControllersThatReplyGarbageAreOfflineToo) {
  StartSims({{"--no-digits"}, {"--oversize"}, {}});
  bridge_ = std::make_unique<BridgeProcess>(ConfigText(broker_.port(), Controllers()));
  ASSERT_TRUE(probe_->WaitFor("relaypanel/rack3/availability", "online")) << bridge_->Log();
  ASSERT_TRUE(probe_->WaitFor("relaypanel/rack1/availability", "offline"));
  ASSERT_TRUE(probe_->WaitFor("relaypanel/rack2/availability", "offline"));
  // Nothing was published for them that the controller did not say.
  EXPECT_FALSE(probe_->Last(Relay(1, 1)));
  EXPECT_FALSE(probe_->Last(Relay(2, 1)));
}

TEST_F(AvailabilityTest, SigtermPublishesOfflineAndEndsWithZero) {
  StartSims({{}});
  StartBridge();
  EXPECT_EQ(bridge_->Stop(), 0);
  // The broker acknowledged the offline states before the bridge ended; passing them on
  // to the probe may take it a moment longer.
  EXPECT_TRUE(probe_->WaitFor(BridgeAvailability(), "offline")) << bridge_->Log();
  EXPECT_TRUE(probe_->WaitFor("relaypanel/rack1/availability", "offline"));
  // And retained, for whoever looks next.
  Probe fresh(broker_.port());
  EXPECT_EQ(fresh.Last(BridgeAvailability()), "offline");
  // A clean stop: the broker did not have to send the last will as well.
  probe_->Sync();
  int offline = 0;
  for (const Received& r : probe_->All()) {
    offline += r.topic == BridgeAvailability() && r.payload == "offline";
  }
  EXPECT_EQ(offline, 1);
}

TEST_F(AvailabilityTest, TheLastWillSaysOfflineWhenTheBridgeDies) {
  StartSims({{}});
  StartBridge();
  bridge_->Kill();
  EXPECT_TRUE(probe_->WaitFor(BridgeAvailability(), "offline"));
}

}  // namespace
}  // namespace bridgetest
