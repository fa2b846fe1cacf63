// The bridge serves the broker, every controller and its signals from one thread, its
// loop: once it is connected no other thread runs. Its HTTP server too.

#include "BridgeFixture.h"
#include "HttpBridge.h"

namespace bridgetest {
namespace {

class LoopTest : public BridgeFixture {};

TEST_F(LoopTest, OneThreadServesTheBrokerTheControllersAndTheCommands) {
  StartSims({{}, {}});
  StartBridge();
  probe_->Publish(Relay(2, 4) + "/set", "ON");
  ASSERT_TRUE(probe_->WaitFor(Relay(2, 4), "ON")) << bridge_->Log();
  EXPECT_EQ(bridge_->Threads(), 1u) << "the loop alone";
}

TEST(HttpLoopTest, TheHttpServerRunsOnTheLoopToo) {
  testsupport::SimProcess sim({"--outputs", "0x00"});
  HttpBridge bridge(HttpConfigText("", {{"rack1", sim.port(), ""}}));
  const CurlReply put =
      Curl({"-X", "PUT", "--data", "1", bridge.Url("/controllers/rack1/relay/3/value")});
  ASSERT_EQ(put.status, 200) << put.err << bridge.Process().Log();
  const CurlReply get = Curl({bridge.Url("/controllers/rack1/relay/3/value")});
  ASSERT_EQ(get.status, 200) << get.err;
  EXPECT_EQ(get.body, "1");
  EXPECT_EQ(bridge.Process().Threads(), 1u) << "the loop alone";
}

}  // namespace
}  // namespace bridgetest
