// HTTP and MQTT on one bridge: a switch through either is seen on both.

#include <gtest/gtest.h>

#include "Broker.h"
#include "HttpBridge.h"
#include "Probe.h"

namespace bridgetest {
namespace {

TEST(HttpBesideMqttTest, ASwitchThroughEitherFrontEndIsSeenOnBoth) {
  Broker broker;
  testsupport::SimProcess sim({"--outputs", "0x01"});
  Probe probe(broker.port(), {"#"});
  HttpBridge bridge("[http]\nlisten=127.0.0.1:0\n\n" +
                    ConfigText(broker.port(), {{"rack1", sim.port(), ""}}));
  ASSERT_TRUE(probe.WaitFor("relaypanel/rack1/relay/2", "OFF")) << bridge.Process().Log();
  // The last discovery config: the bridge listens to commands from here on.
  ASSERT_TRUE(probe.WaitForCount("homeassistant/binary_sensor/relaypanel_rack1_input_8/config", 1));

  const std::string two = bridge.Url("/controllers/rack1/relay/2/value");
  EXPECT_EQ(Curl({"-X", "PUT", "--data", "1", two}).body, "1");
  EXPECT_TRUE(probe.WaitFor("relaypanel/rack1/relay/2", "ON")) << bridge.Process().Log();

  probe.Publish("relaypanel/rack1/relay/2/set", "OFF");
  ASSERT_TRUE(probe.WaitFor("relaypanel/rack1/relay/2", "OFF")) << bridge.Process().Log();
  // The command's read-back is the state the HTTP side answers from.
  EXPECT_EQ(Curl({two}).body, "0");
  EXPECT_EQ(bridge.Process().Stop(), 0);
  EXPECT_TRUE(probe.WaitFor(BridgeAvailability(), "offline"));
}

}  // namespace
}  // namespace bridgetest
