// The bridge serves the broker and every controller from one thread, its loop: besides it
// only the thread that waits for SIGTERM and SIGINT runs once it is connected.

#include "BridgeFixture.h"

namespace bridgetest {
namespace {

class LoopTest : public BridgeFixture {};

TEST_F(LoopTest, OneLoopServesTheBrokerTheControllersAndTheCommands) {
  StartSims({{}, {}});
  StartBridge();
  probe_->Publish(Relay(2, 4) + "/set", "ON");
  ASSERT_TRUE(probe_->WaitFor(Relay(2, 4), "ON")) << bridge_->Log();
  EXPECT_EQ(bridge_->Threads(), 2u) << "the loop and the signal waiter";
}

}  // namespace
}  // namespace bridgetest
