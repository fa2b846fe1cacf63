// In process: what the bridge publishes at each connection, the claims that decide
// whether the controllers are its own, and the cleanup of controllers it no longer serves.

#include <algorithm>
#include <map>
#include <set>

#include "InProcessBridge.h"
#include "tools/relaybridge/Discovery.h"

namespace bridgetest {
namespace {

class InProcessStartTest : public InProcessBridge {};

TEST_F(InProcessStartTest, NothingOfTheControllersGoesOutBeforeTheirClaimsAreRead) {
  Start({{"--outputs", "0x05", "--inputs", "0xFE"}});
  // The broker drops the first marker: the claims are still being read when the first
  // poll ends.
  mqtt_.DropEchoes(true);
  mqtt_.Connect();
  FirstPoll();
  // Its availability and its marker only.
  ASSERT_EQ(mqtt_.Published().size(), 2u);
  EXPECT_EQ(mqtt_.Published()[0], (Publish{BridgeAvailability(), "online", true}));
  EXPECT_EQ(mqtt_.Published()[1].topic, "relaypanel/bridge/here/sync");
  EXPECT_FALSE(mqtt_.Published()[1].retain);
  EXPECT_EQ(mqtt_.Filters(),
            (std::vector<std::string>{"relaypanel/bridge/+/availability",
                                      "relaypanel/bridge/here/controller/+", Claim("rack1"),
                                      "relaypanel/bridge/here/sync"}));
  // The marker goes again after a while; once back, the claims have all been read.
  Advance(relaybridge::Bridge::kSyncRetry - 1ms);
  EXPECT_EQ(mqtt_.Published().size(), 2u);
  mqtt_.DropEchoes(false);
  const std::string first = mqtt_.Take()[1].payload;
  Advance(1ms);
  ASSERT_FALSE(mqtt_.Published().empty());
  EXPECT_EQ(mqtt_.Published()[0].topic, "relaypanel/bridge/here/sync");
  EXPECT_NE(mqtt_.Published()[0].payload, first);

  // Then everything of rack1, each topic once, retained, its claim first.
  Turn();
  std::vector<Publish> published = mqtt_.Take();
  published.erase(published.begin());
  std::map<std::string, std::string> expected = {
      {Inventory("rack1"), "1"},
      {Claim("rack1"), kSelf},
      {Availability(1), "online"},
      {"relaypanel/bridge/here/version", relaybridge::RelaypanelVersion()},
      {"homeassistant/device/relaypanel_bridge_here/config", ""},
      {"relaypanel/rack1/round_trip", ""},
      {"relaypanel/rack1/failed_exchanges", "0"}};
  for (int channel = 1; channel <= 8; ++channel) {
    expected[Relay(1, channel)] = channel == 1 || channel == 3 ? "ON" : "OFF";
    expected[Input(1, channel)] = channel == 1 ? "ON" : "OFF";
    expected[SwitchConfig("rack1", channel)] = "";
    expected[SensorConfig("rack1", channel)] = "";
  }
  std::map<std::string, std::string> got;
  for (const Publish& p : published) {
    EXPECT_TRUE(p.retain) << p.topic;
    EXPECT_TRUE(got.emplace(p.topic, p.topic.rfind("homeassistant/", 0) == 0 ||
                                             p.topic == "relaypanel/rack1/round_trip"
                                         ? ""
                                         : p.payload)
                    .second)
        << p.topic << " twice";
  }
  EXPECT_EQ(got, expected);
  // The bridge's own version and device, then the controller: its inventory, its claim.
  ASSERT_GE(published.size(), 4u);
  EXPECT_EQ(published[3].topic, Claim("rack1"));

  // Now it listens to its commands, and to nothing of another controller.
  EXPECT_TRUE(Command(1, 2, "ON"));
  EXPECT_FALSE(mqtt_.Deliver("relaypanel/rack2/relay/2/set", "ON"));
}

struct ClaimCase {
  const char* what;
  const char* claimant;      // the identity in rack1's claim
  const char* availability;  // the claimant's availability; "" for none
  bool conflict;
};

void PrintTo(const ClaimCase& c, std::ostream* os) {
  *os << c.what;
}

class InProcessClaimTest : public InProcessBridge,
                           public ::testing::WithParamInterface<ClaimCase> {};

TEST_P(InProcessClaimTest, AControllerServedByAnotherOnlineBridgeStopsIt) {
  Start({{}});
  mqtt_.Retain(Claim("rack1"), GetParam().claimant);
  mqtt_.Retain(BridgeAvailability(GetParam().claimant), GetParam().availability);
  FirstPoll();
  mqtt_.Connect();
  if (!GetParam().conflict) {
    ASSERT_TRUE(Until([&] { return !On(SensorConfig("rack1", 8)).empty(); }));
    EXPECT_EQ(mqtt_.Retained(Claim("rack1")), kSelf);
    EXPECT_EQ(mqtt_.Retained(Availability(1)), "online");
    return;
  }
  ASSERT_TRUE(Until([&] { return exit_.has_value(); }));
  EXPECT_EQ(exit_, relaybridge::Bridge::kConflict);
  // Nothing of rack1 changed hands; the bridge said it is offline and disconnected.
  for (const Publish& p : mqtt_.Published()) {
    EXPECT_EQ(p.topic.rfind("relaypanel/bridge/here/", 0), 0u) << p.topic;
  }
  EXPECT_EQ(mqtt_.Retained(Claim("rack1")), "there");
  EXPECT_EQ(mqtt_.Retained(BridgeAvailability()), "offline");
  EXPECT_TRUE(mqtt_.Stopped());
}

INSTANTIATE_TEST_SUITE_P(
    Claims, InProcessClaimTest,
    ::testing::Values(ClaimCase{"another bridge online", "there", "online", true},
                      ClaimCase{"another bridge offline", "there", "offline", false},
                      ClaimCase{"a bridge never seen", "there", "", false},
                      ClaimCase{"itself left online by a crash", "here", "online", false},
                      // Only what could be an identity counts as a bridge.
                      ClaimCase{"a name no bridge can have", "the re", "online", false}),
    CaseName<ClaimCase>);

TEST_F(InProcessStartTest, AClaimWhileRunningStopsItOnlyWhenItsBridgeIsOnline) {
  Start({{}});
  FirstPoll();
  ASSERT_TRUE(Connect());
  mqtt_.Take();
  // An offline bridge's claim is put back; so is one of a bridge never seen.
  ASSERT_TRUE(mqtt_.Deliver(BridgeAvailability("gone"), "offline", true));
  ASSERT_TRUE(mqtt_.Deliver(Claim("rack1"), "gone", true));
  Turn();
  EXPECT_EQ(On(Claim("rack1")), (Strings{kSelf}));
  Advance(1s);
  ASSERT_TRUE(mqtt_.Deliver(Claim("rack1"), "unknown", true));
  Turn();
  EXPECT_EQ(On(Claim("rack1")), (Strings{kSelf, kSelf}));
  EXPECT_FALSE(exit_);

  ASSERT_TRUE(mqtt_.Deliver(BridgeAvailability("there"), "online", true));
  ASSERT_TRUE(mqtt_.Deliver(Claim("rack1"), "there", true));
  Turn();
  EXPECT_EQ(exit_, relaybridge::Bridge::kConflict);
  EXPECT_EQ(mqtt_.Retained(Availability(1)), "offline");
  EXPECT_EQ(mqtt_.Retained(BridgeAvailability()), "offline");
}

TEST_F(InProcessStartTest, ControllersLeftOutOfTheConfigurationAreRemovedOnlyWhenItsOwn) {
  Start({{}});
  // Its inventory from an earlier run: "old" is its own, "moved" another bridge's now,
  // nobody claims "orphan"; rack1 is still configured.
  std::set<std::string> oldTopics = {Inventory("old"), Claim("old"), "relaypanel/old/availability"};
  for (int channel = 1; channel <= 8; ++channel) {
    oldTopics.insert(SwitchConfig("old", channel));
    oldTopics.insert(SensorConfig("old", channel));
    oldTopics.insert("relaypanel/old/relay/" + std::to_string(channel));
    oldTopics.insert("relaypanel/old/input/" + std::to_string(channel));
  }
  for (const std::string& topic : oldTopics) mqtt_.Retain(topic, "1");
  mqtt_.Retain(Claim("old"), kSelf);
  for (const std::string name : {"moved", "orphan", "rack1"}) mqtt_.Retain(Inventory(name), "1");
  mqtt_.Retain(Claim("moved"), "there");
  mqtt_.Retain(SwitchConfig("moved", 1), "{}");
  mqtt_.Retain(SwitchConfig("orphan", 1), "{}");
  FirstPoll();
  ASSERT_TRUE(Connect());
  // The claims of the three are read before anything is removed.
  for (const std::string name : {"old", "moved", "orphan"}) {
    EXPECT_NE(std::find(mqtt_.Filters().begin(), mqtt_.Filters().end(), Claim(name)),
              mqtt_.Filters().end())
        << name;
  }
  for (const std::string& topic : oldTopics) {
    EXPECT_EQ(On(topic), Strings{""}) << topic;
    EXPECT_FALSE(mqtt_.Retained(topic)) << topic;
  }
  EXPECT_EQ(mqtt_.Retained(SwitchConfig("moved", 1)), "{}");
  EXPECT_EQ(mqtt_.Retained(Claim("moved")), "there");
  EXPECT_EQ(mqtt_.Retained(SwitchConfig("orphan", 1)), "{}");
  EXPECT_FALSE(mqtt_.Retained(Inventory("moved")));
  EXPECT_FALSE(mqtt_.Retained(Inventory("orphan")));
  EXPECT_TRUE(On(Inventory("rack1")).empty());
  EXPECT_EQ(mqtt_.Retained(Inventory("rack1")), "1");
  EXPECT_EQ(mqtt_.Retained(Claim("rack1")), kSelf);
}

TEST_F(InProcessStartTest, AfterAReconnectEverythingGoesOutAgainAsItIsNow) {
  Start({{"--outputs", "0x81"}});
  FirstPoll();
  ASSERT_TRUE(Connect());
  mqtt_.Disconnect();
  sims_[0]->Command("output 2 on");
  NextPoll();
  mqtt_.Take();

  ASSERT_TRUE(Connect());
  // The claims are read again on the new session before anything of rack1 goes out.
  ASSERT_FALSE(mqtt_.Published().empty());
  EXPECT_EQ(mqtt_.Published()[0], (Publish{BridgeAvailability(), "online", true}));
  EXPECT_EQ(On(Relay(1, 2)), Strings{"ON"});
  EXPECT_EQ(On(Relay(1, 8)), Strings{"ON"});
  EXPECT_EQ(On(Availability(1)), Strings{"online"});
  EXPECT_EQ(On(SwitchConfig("rack1", 1)).size(), 1u);
  EXPECT_TRUE(Command(1, 3, "ON"));
}

}  // namespace
}  // namespace bridgetest
