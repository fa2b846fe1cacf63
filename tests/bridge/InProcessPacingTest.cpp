// In process: everything the bridge publishes of its controllers at a connection goes out
// as the broker acknowledges it, never more than a window ahead of it; a command is
// answered without waiting for its controller's turn; a new connection starts afresh.

#include <map>

#include "InProcessBridge.h"

namespace bridgetest {
namespace {

constexpr int kControllers = 40;
// One controller in the entity form on a fresh broker: its inventory entry, its claim, 16
// configs, its availability, 16 states, its round trip and failure count.
constexpr std::size_t kStepMost = 37;

class InProcessPacingTest : public InProcessBridge {
 protected:
  void SetUp() override {
    StartMany(kControllers);
    FirstPoll();
    mqtt_.HoldAcknowledgements(true);
  }

  // Turns (the time standing still) until nothing more arrives, checking the window at
  // each turn.
  void Settle() {
    for (int k = 0; k < 4; ++k) {
      Turn();
      EXPECT_LE(mqtt_.Unacknowledged(), relaybridge::Bridge::kPublishWindow + kStepMost);
    }
  }

  // How often each controller's claim went out since the last Take.
  std::map<std::string, int> Claims() const {
    std::map<std::string, int> count;
    for (const Publish& p : mqtt_.Published()) {
      for (int k = 1; k <= kControllers; ++k) {
        const std::string name = "rack" + std::to_string(k);
        if (p.topic == Claim(name)) ++count[name];
      }
    }
    return count;
  }

  // Acknowledges and turns until the bridge stops short of its window: nothing is left to
  // go out. False if that never comes.
  bool AcknowledgeAll() {
    for (int round = 0; round < 100; ++round) {
      mqtt_.Acknowledge();
      Settle();
      if (mqtt_.Unacknowledged() < relaybridge::Bridge::kPublishWindow) return true;
    }
    return false;
  }
};

TEST_F(InProcessPacingTest, TheBurstWaitsForTheBrokerAndEveryControllerGoesOutOnce) {
  mqtt_.Connect();
  Settle();
  // A window's worth, then nothing more while the broker acknowledges nothing.
  const std::size_t first = mqtt_.Published().size();
  EXPECT_GE(mqtt_.Unacknowledged(), relaybridge::Bridge::kPublishWindow);
  EXPECT_LT(Claims().size(), static_cast<std::size_t>(kControllers));
  EXPECT_TRUE(On(Relay(kControllers, 2)).empty());
  Settle();
  EXPECT_EQ(mqtt_.Published().size(), first);

  // A command to the last controller is answered now, with all of that controller.
  ASSERT_TRUE(Command(kControllers, 2, "ON"));
  ASSERT_TRUE(Until([&] { return !On(Relay(kControllers, 2)).empty(); }));
  EXPECT_EQ(On(Relay(kControllers, 2)), (std::vector<std::string>{"ON"}));
  EXPECT_EQ(On(Claim("rack" + std::to_string(kControllers))), (std::vector<std::string>{kSelf}));
  EXPECT_EQ(On(SwitchConfig("rack" + std::to_string(kControllers), 8)).size(), 1u);

  // Then the rest as the broker keeps up: each controller once, the one commanded too.
  ASSERT_TRUE(AcknowledgeAll());
  const std::map<std::string, int> claims = Claims();
  EXPECT_EQ(claims.size(), static_cast<std::size_t>(kControllers));
  for (const auto& [name, times] : claims) EXPECT_EQ(times, 1) << name;
}

TEST_F(InProcessPacingTest, ANewConnectionDropsWhatTheOldOneHadQueued) {
  mqtt_.Connect();
  Settle();
  ASSERT_LT(Claims().size(), static_cast<std::size_t>(kControllers));
  mqtt_.Disconnect();
  Turn();
  mqtt_.Connect();
  mqtt_.Take();
  // Until the claims are read again, nothing of the controllers: the old queue is gone.
  Turn();
  EXPECT_TRUE(Claims().empty());
  ASSERT_TRUE(AcknowledgeAll());
  const std::map<std::string, int> claims = Claims();
  EXPECT_EQ(claims.size(), static_cast<std::size_t>(kControllers));
  for (const auto& [name, times] : claims) EXPECT_EQ(times, 1) << name;
}

}  // namespace
}  // namespace bridgetest
