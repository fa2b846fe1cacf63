// In process: a stop (SIGTERM, a service restart) in the middle of a cycle does not leave
// the board off. The relay goes back on before the bridge exits, and the request is answered.

#include <gtest/gtest.h>

#include "InProcessBridge.h"

namespace bridgetest {
namespace {

class InProcessStopTest : public InProcessBridge {
 protected:
  static constexpr const char* kRequest = "relaypanel/bridge/here/request/cycle";
  static constexpr const char* kResponse = "relaypanel/bridge/here/response/cycle";

  // A cycle of relay 1 with a long delay, run until the relay is off.
  void CycleUnderWay() {
    StartRunning({"--outputs", "0x01"});
    ASSERT_TRUE(
        mqtt_.Deliver(kRequest, R"({"controller":"rack1","relay":1,"delay":600,"transaction":7})"));
    ASSERT_TRUE(Until([&] { return Outputs(1) == 0x00; }));
  }

  void Stop() { inbox_.Post(relaybridge::Event{relaybridge::Event::Type::Stop, {}, {}, {}, {}}); }
};

TEST_F(InProcessStopTest, AStopDuringACycleSwitchesTheRelayBackOnBeforeTheBridgeExits) {
  CycleUnderWay();
  Stop();
  ASSERT_TRUE(Until([&] { return exit_.has_value(); }));
  EXPECT_EQ(*exit_, 0);
  EXPECT_EQ(Outputs(1), 0x01);
  const std::vector<std::string> responses = On(kResponse);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_NE(responses[0].find("\"ok\":true"), std::string::npos) << responses[0];
  EXPECT_NE(responses[0].find("\"transaction\":7"), std::string::npos) << responses[0];
}

TEST_F(InProcessStopTest, ASecondStopEndsAtOnceWithoutWaitingForTheRelay) {
  CycleUnderWay();
  // Both stops arrive before the bridge acts on either: the second one does not wait for
  // the relay's command to end.
  Stop();
  Stop();
  Turn();
  ASSERT_TRUE(exit_.has_value());
  EXPECT_EQ(*exit_, 0);
}

}  // namespace
}  // namespace bridgetest
