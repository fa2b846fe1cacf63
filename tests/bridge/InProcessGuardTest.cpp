// In process: what other clients of the broker may do to the bridge. Overwritten states
// are put back with a backoff, Home Assistant's birth brings everything again once per
// spread, and what anyone may publish is kept within bounds.

#include <cstdio>

#include "InProcessBridge.h"

namespace bridgetest {
namespace {

using relaybridge::Bridge;

class InProcessGuardTest : public InProcessBridge {};

TEST_F(InProcessGuardTest, WhatAnotherClientWritesOverItsTopicsIsPutBack) {
  StartRunning({"--outputs", "0x04"});
  const struct {
    std::string topic, foreign, ours;
  } cases[] = {
      {Relay(1, 3), "OFF", "ON"},
      {Input(1, 2), "ON", "OFF"},
      {Availability(1), "offline", "online"},
      {Claim("rack1"), "", kSelf},
      {BridgeAvailability(), "", "online"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.topic);
    ASSERT_TRUE(mqtt_.Deliver(c.topic, c.foreign, true));
    Turn();
    EXPECT_EQ(mqtt_.Take(), (std::vector<Publish>{{c.topic, c.ours, true}}));
    EXPECT_EQ(mqtt_.Retained(c.topic), c.ours);
  }
  // What it holds itself, written again, is no news.
  ASSERT_TRUE(mqtt_.Deliver(Relay(1, 5), "OFF", true));
  Turn();
  EXPECT_TRUE(mqtt_.Published().empty());
}

TEST_F(InProcessGuardTest, AWriterThatKeepsAtItIsAnsweredLaterAndLater) {
  StartRunning({"--outputs", "0x04"});
  const auto overwrite = [&] {
    EXPECT_TRUE(mqtt_.Deliver(Relay(1, 3), "OFF", true));
    Turn();
  };
  overwrite();
  EXPECT_EQ(On(Relay(1, 3)), Strings{"ON"});
  // Then after 1, 2, 4 s from the last time it was put back.
  for (const auto wait : {1000ms, 2000ms, 4000ms}) {
    SCOPED_TRACE(wait.count());
    mqtt_.Take();
    overwrite();
    overwrite();
    Advance(wait - 1ms);
    EXPECT_TRUE(On(Relay(1, 3)).empty());
    Advance(1ms);
    EXPECT_EQ(On(Relay(1, 3)), Strings{"ON"});
  }
  // Quiet for ten minutes: at once again.
  mqtt_.Take();
  Advance(std::chrono::minutes(10) + 1ms);
  overwrite();
  EXPECT_EQ(On(Relay(1, 3)), Strings{"ON"});
}

TEST_F(InProcessGuardTest, HomeAssistantsBirthBringsEverythingOnceWithinTheSpread) {
  Start({{"--outputs", "0x01"}});
  // A retained birth is an old one.
  mqtt_.Retain("homeassistant/status", "online");
  FirstPoll();
  ASSERT_TRUE(Connect());
  Advance(Bridge::kBirthSpread);
  mqtt_.Take();

  for (const std::string payload : {"offline", "Online", ""}) {
    ASSERT_TRUE(mqtt_.Deliver("homeassistant/status", payload));
  }
  Advance(Bridge::kBirthSpread);
  EXPECT_TRUE(mqtt_.Published().empty());

  ASSERT_TRUE(mqtt_.Deliver("homeassistant/status", "online"));
  Turn();
  // A second birth while the first is being answered adds nothing.
  Advance(Bridge::kBirthSpread - 1ms);
  ASSERT_TRUE(mqtt_.Deliver("homeassistant/status", "online"));
  Turn();
  Advance(1ms);
  EXPECT_EQ(On(SwitchConfig("rack1", 1)).size(), 1u);
  EXPECT_EQ(On(SensorConfig("rack1", 8)).size(), 1u);
  EXPECT_EQ(On(Relay(1, 1)), Strings{"ON"});
  EXPECT_EQ(On(Input(1, 8)), Strings{"OFF"});
  EXPECT_EQ(On(Availability(1)), Strings{"online"});
  EXPECT_EQ(On(Claim("rack1")), Strings{kSelf});

  // Once the spread is over, the next birth counts.
  mqtt_.Take();
  ASSERT_TRUE(mqtt_.Deliver("homeassistant/status", "online"));
  Turn();
  Advance(Bridge::kBirthSpread);
  EXPECT_EQ(On(SwitchConfig("rack1", 1)).size(), 1u);
}

std::string Numbered(const char* format, std::size_t i) {
  char text[32];
  std::snprintf(text, sizeof text, format, i);
  return text;
}

TEST_F(InProcessGuardTest, TheBridgesItKnowsOfAreBounded) {
  Start({{}});
  // So many bridges' availabilities that the one claiming rack1, stored after them all,
  // is past the bound: it is never known, and rack1 is taken over.
  for (std::size_t i = 0; i < Bridge::kMaxSeen; ++i) {
    mqtt_.Retain(BridgeAvailability(Numbered("a%05zu", i)), "offline");
  }
  mqtt_.Retain(BridgeAvailability("zz"), "online");
  mqtt_.Retain(Claim("rack1"), "zz");
  FirstPoll();
  ASSERT_TRUE(Connect());
  EXPECT_EQ(mqtt_.Retained(Claim("rack1")), kSelf);
}

TEST_F(InProcessGuardTest, TheInventoryItCleansUpIsBounded) {
  Start({{}});
  for (std::size_t i = 0; i <= Bridge::kMaxSeen; ++i) {
    mqtt_.Retain(Inventory(Numbered("gone%05zu", i)), "1");
  }
  FirstPoll();
  ASSERT_TRUE(Connect());
  std::size_t removed = 0;
  for (const Publish& p : mqtt_.Published()) {
    removed += p.topic.rfind(Inventory("gone"), 0) == 0 && p.payload.empty();
  }
  EXPECT_EQ(removed, Bridge::kMaxSeen);
  EXPECT_EQ(mqtt_.Retained(Inventory(Numbered("gone%05zu", Bridge::kMaxSeen))), "1");
}

}  // namespace
}  // namespace bridgetest
