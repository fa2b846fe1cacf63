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

TEST(TopicsTest, OnlyConfigsThatPointAtOurOwnStatesAreOurs) {
  const Topics topics("relaypanel", "homeassistant");
  const std::string ours = "homeassistant/switch/relaypanel_old_relay_2/config";
  const struct {
    std::string topic, payload;
    bool own;
  } cases[] = {
      {ours, R"({"state_topic":"relaypanel/old/relay/2"})", true},
      {ours, "", false},
      {ours, "not json", false},
      {ours, R"({"state_topic":7})", false},
      {ours, R"({"state_topic":"relaypanel/old/relay/3"})", false},
      {ours, R"({"state_topic":"relaypanel/old/input/2"})", false},
      {ours, R"({"state_topic":"other/old/relay/2"})", false},
      {"homeassistant/switch/other_relay_2/config", R"({"state_topic":"relaypanel/old/relay/2"})",
       false},
      {"homeassistant/binary_sensor/relaypanel_old_input_5/config",
       R"({"state_topic":"relaypanel/old/input/5"})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.topic + " " + c.payload);
    const Entity entity =
        c.topic.find("/switch/") != std::string::npos ? Entity::Relay : Entity::Input;
    const auto own = OwnState(topics, entity, c.topic, c.payload);
    ASSERT_EQ(own.has_value(), c.own);
    if (own) {
      EXPECT_EQ(own->controller, "old");
    }
  }
}

}  // namespace
}  // namespace relaybridge
