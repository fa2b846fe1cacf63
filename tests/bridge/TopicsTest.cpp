// The topics contract's edges: which command topics are taken, and which retained configs
// the bridge counts as its own (and so may delete).

#include <gtest/gtest.h>

#include "tools/relaybridge/Discovery.h"
#include "tools/relaybridge/Topics.h"

namespace relaybridge {
namespace {

TEST(TopicsTest, OnlyExactCommandTopicsAreCommands) {
  const Topics topics("home/relays", "homeassistant");
  const struct {
    const char* topic;
    const char* controller;  // nullptr: not a command topic
    int channel;
  } cases[] = {
      {"home/relays/rack1/relay/3/set", "rack1", 3},
      {"home/relays/rack 1/relay/8/set", "rack 1", 8},
      {"home/relays/rack1/relay/9/set", nullptr, 0},
      {"home/relays/rack1/relay/0/set", nullptr, 0},
      {"home/relays/rack1/relay/03/set", nullptr, 0},
      {"home/relays/rack1/relay/3", nullptr, 0},
      {"home/relays/rack1/relay/3/set/x", nullptr, 0},
      {"home/relays/rack1/input/3/set", nullptr, 0},
      {"home/relays//relay/3/set", nullptr, 0},
      {"home/relaysX/rack1/relay/3/set", nullptr, 0},
      {"home/rack1/relay/3/set", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.topic);
    const auto set = topics.ParseSet(c.topic);
    ASSERT_EQ(set.has_value(), c.controller != nullptr);
    if (set) {
      EXPECT_EQ(set->controller, c.controller);
      EXPECT_EQ(set->channel, c.channel);
      EXPECT_EQ(topics.Set(set->controller, set->channel), c.topic);
    }
  }
}

TEST(TopicsTest, UniqueIdsAreSafeTopicLevels) {
  const Topics topics("home/relays", "ha");
  EXPECT_EQ(topics.UniqueId("rack 1.a", Entity::Relay, 4), "home_relays_rack_1_a_relay_4");
  EXPECT_EQ(topics.Config(Entity::Input, topics.UniqueId("r", Entity::Input, 1)),
            "ha/binary_sensor/home_relays_r_input_1/config");
}

TEST(TopicsTest, EveryTopicBuiltIsCheckedBeforeItGoesOut) {
  EXPECT_EQ(TopicProblem("relaypanel/rack1/relay/1"), "");
  EXPECT_EQ(TopicProblem("relaypanel/r\xc3\xa4"
                         "ck/relay/1"),
            "");
  EXPECT_NE(TopicProblem(""), "");
  EXPECT_NE(TopicProblem("$SYS/relaypanel"), "");
  EXPECT_NE(TopicProblem("relaypanel/+/x"), "");
  EXPECT_NE(TopicProblem("relaypanel/#"), "");
  EXPECT_NE(TopicProblem(std::string("relay\0panel", 11)), "");
  EXPECT_NE(TopicProblem("relaypanel/\xff"), "");
  EXPECT_NE(TopicProblem("relaypanel/\xc0\xaf"), "");            // overlong "/"
  EXPECT_NE(TopicProblem("relaypanel/\xed\xa0\x80"), "");        // a surrogate
  for (const char* control : {"a\x1f", "a\x7f", "a\xc2\x85"}) {  // C0, DEL, C1 (NEL)
    EXPECT_EQ(TopicProblem(control), "holds a control character") << control;
  }
  EXPECT_EQ(TopicProblem("a\xc2\xa0"), "");  // a no-break space is text
  EXPECT_NE(TopicProblem(std::string(65536, 'a')), "");
  EXPECT_EQ(TopicProblem(std::string(65535, 'a')), "");
}

TEST(TopicsTest, TheBridgesOwnTopicsSitUnderTheBridgeLevel) {
  const Topics topics("relaypanel", "homeassistant", "site-a");
  EXPECT_EQ(topics.BridgeAvailability(), "relaypanel/bridge/site-a/availability");
  EXPECT_EQ(topics.ParseBridgeAvailability("relaypanel/bridge/site-b/availability"), "site-b");
  EXPECT_FALSE(topics.ParseBridgeAvailability("relaypanel/bridge/site-b/x"));
  EXPECT_EQ(topics.Claim("rack1"), "relaypanel/rack1/bridge");
  EXPECT_EQ(topics.ParseClaim("relaypanel/rack1/bridge"), "rack1");
  EXPECT_EQ(topics.Inventory("rack1"), "relaypanel/bridge/site-a/controller/rack1");
  EXPECT_EQ(topics.ParseInventory("relaypanel/bridge/site-a/controller/rack1"), "rack1");
  EXPECT_FALSE(topics.ParseInventory("relaypanel/bridge/site-b/controller/rack1"));
  EXPECT_FALSE(topics.ParseInventory("relaypanel/bridge/site-a/controller/a/b"));
  EXPECT_NE(IdentityProblem("a/b"), "");
  EXPECT_NE(IdentityProblem(""), "");
  EXPECT_EQ(IdentityProblem("host-1.example"), "");
}

}  // namespace
}  // namespace relaybridge
