// The bridge serves the broker, every controller and its signals from one thread, its
// loop: once it is connected no other thread runs.

#include "BridgeFixture.h"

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

}  // namespace
}  // namespace bridgetest
