// Several bridges on one broker, and what any other client of it may write: identities,
// claims, ownership of the discovery configs, hostile retained messages, overwritten
// states, Home Assistant's birth, a write the controller did not take.

#include <nlohmann/json.hpp>

#include <set>

#include "BridgeFixture.h"
#include "support/FileWatch.h"
#include "tools/relaybridge/Topics.h"

namespace bridgetest {
namespace {

using nlohmann::json;

std::string RelayConfig(const std::string& controller, int channel) {
  return "homeassistant/switch/relaypanel_" + controller + "_relay_" + std::to_string(channel) +
         "/config";
}

// Every discovery config retained now, parsed.
std::map<std::string, json> Configs(int port) {
  Probe fresh(port);
  std::map<std::string, json> configs;
  for (const auto& [topic, payload] : fresh.Current()) {
    // The per-entity form's configs; each bridge's own device is always device-based.
    if (topic.rfind("homeassistant/", 0) != 0 || topic.rfind("homeassistant/device/", 0) == 0)
      continue;
    configs[topic] = json::parse(payload, nullptr, false);
  }
  return configs;
}

class SharedBrokerTest : public BridgeFixture {
 protected:
  // The configuration of a bridge with this identity (empty: the default) and these
  // controllers (rack numbers of the sims).
  std::string Text(const std::string& identity, const std::vector<int>& racks,
                   const std::string& extra = "") {
    std::vector<SimController> list;
    for (const int rack : racks) {
      list.push_back({"rack" + std::to_string(rack), sims_[rack - 1]->port(), ""});
    }
    return ConfigText(broker_.port(), list,
                      (identity.empty() ? "" : "bridge_id=" + identity + "\n") + extra);
  }

  // Waits until the controller is online with its states and its last config out.
  ::testing::AssertionResult Up(const std::string& name, const BridgeProcess& bridge) {
    if (!probe_->WaitFor("relaypanel/" + name + "/availability", "online") ||
        !probe_->WaitForCount("relaypanel/" + name + "/relay/8", 1) ||
        !probe_->WaitForCount(LastConfig(name), 1)) {
      return ::testing::AssertionFailure() << name << " did not come up:\n" << bridge.Log();
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(SharedBrokerTest, TwoBridgesWithTheirOwnIdentitiesKeepEachOthersEntities) {
  StartSims({{}, {}, {}});
  BridgeProcess a(Text("site-a", {1, 3}));
  BridgeProcess b(Text("site-b", {2}));
  ASSERT_TRUE(Up("rack1", a));
  ASSERT_TRUE(Up("rack3", a));
  ASSERT_TRUE(Up("rack2", b));
  EXPECT_TRUE(probe_->WaitFor(BridgeAvailability("site-a"), "online"));
  EXPECT_TRUE(probe_->WaitFor(BridgeAvailability("site-b"), "online"));

  // Each config says which bridge published it and goes with that bridge's availability.
  auto configs = Configs(broker_.port());
  ASSERT_EQ(configs.size(), 48u);
  for (const auto& [topic, config] : configs) {
    SCOPED_TRACE(topic);
    const std::string site = topic.find("rack2") != std::string::npos ? "site-b" : "site-a";
    EXPECT_EQ(config.at("origin").at("name"), "relaybridge@" + site);
    EXPECT_EQ(config.at("availability").at(0).at("topic"), BridgeAvailability(site));
  }
  EXPECT_EQ(probe_->Last("relaypanel/rack1/bridge"), "site-a");
  EXPECT_EQ(probe_->Last("relaypanel/rack2/bridge"), "site-b");

  // Commands reach the right controller.
  probe_->Publish(Relay(1, 2) + "/set", "ON");
  probe_->Publish(Relay(2, 5) + "/set", "ON");
  ASSERT_TRUE(probe_->WaitFor(Relay(1, 2), "ON")) << a.Log();
  ASSERT_TRUE(probe_->WaitFor(Relay(2, 5), "ON")) << b.Log();
  EXPECT_EQ(Outputs(1), 0x02);
  EXPECT_EQ(Outputs(2), 0x10);

  // Bridge A restarts without rack3: rack3 goes, B's rack2 stays, and B stays connected.
  ASSERT_EQ(a.Stop(), 0);
  BridgeProcess again(Text("site-a", {1}));
  ASSERT_TRUE(probe_->WaitFor(RelayConfig("rack3", 8), "")) << again.Log();
  ASSERT_TRUE(probe_->WaitFor(Relay(3, 8), ""));
  ASSERT_TRUE(Up("rack1", again));
  configs = Configs(broker_.port());
  EXPECT_EQ(configs.size(), 32u);
  EXPECT_TRUE(configs.count(RelayConfig("rack2", 1)));
  EXPECT_EQ(probe_->Last("relaypanel/rack2/availability"), "online");
  EXPECT_EQ(probe_->Last(BridgeAvailability("site-b")), "online");
  EXPECT_EQ(b.Log().find("connection to"), std::string::npos) << b.Log();
  probe_->Publish(Relay(2, 5) + "/set", "OFF");
  ASSERT_TRUE(probe_->WaitFor(Relay(2, 5), "OFF")) << b.Log();
  EXPECT_EQ(Outputs(2), 0x00);
}

TEST_F(SharedBrokerTest, AControllerServedByAnotherOnlineBridgeStopsTheNewOneWithTwo) {
  StartSims({{}});
  BridgeProcess a(Text("site-a", {1}));
  ASSERT_TRUE(Up("rack1", a));
  const testsupport::RunResult second = RunBridge(Text("site-b", {1}));
  EXPECT_EQ(second.exitCode, 2) << second.err;
  EXPECT_NE(second.err.find("'rack1' is served by the bridge 'site-a', which is online"),
            std::string::npos)
      << second.err;
  // Nothing of rack1 changed hands.
  probe_->Sync();
  EXPECT_EQ(probe_->Last("relaypanel/rack1/bridge"), "site-a");
  EXPECT_EQ(probe_->Last("relaypanel/rack1/availability"), "online");
  EXPECT_EQ(Configs(broker_.port()).at(RelayConfig("rack1", 1)).at("origin").at("name"),
            "relaybridge@site-a");
  EXPECT_EQ(probe_->Last(BridgeAvailability("site-a")), "online");
}

TEST_F(SharedBrokerTest, TwoBridgesWithOneIdentitySayWhyTheirConnectionsDrop) {
  // Two machines with the same host name take the one client id from each other.
  StartSims({{}, {}});
  BridgeProcess a(Text("same", {1}));
  ASSERT_TRUE(Up("rack1", a));
  BridgeProcess b(Text("same", {2}));
  const std::string hint =
      "use the client id 'relaybridge-same'? Give each bridge its own bridge_id";
  const bool said = support::WaitForFiles(
      {a.LogPath(), b.LogPath()},
      [&] {
        return a.Log().find(hint) != std::string::npos || b.Log().find(hint) != std::string::npos;
      },
      20000ms);
  EXPECT_TRUE(said) << a.Log() << b.Log();
}

TEST_F(SharedBrokerTest, AClaimOfABridgeWhoseLastWillWentOutIsTakenOver) {
  StartSims({{}});
  BridgeProcess a(Text("site-a", {1}));
  ASSERT_TRUE(Up("rack1", a));
  a.Kill();
  ASSERT_TRUE(probe_->WaitFor(BridgeAvailability("site-a"), "offline"));

  BridgeProcess b(Text("site-b", {1}));
  ASSERT_TRUE(probe_->WaitFor("relaypanel/rack1/bridge", "site-b")) << b.Log();
  ASSERT_TRUE(probe_->WaitForCount(LastConfig("rack1"), 2)) << b.Log();
  EXPECT_NE(b.Log().find("rack1: taking over from the bridge 'site-a', which is offline"),
            std::string::npos)
      << b.Log();
  const json config = Configs(broker_.port()).at(RelayConfig("rack1", 1));
  EXPECT_EQ(config.at("origin").at("name"), "relaybridge@site-b");
  EXPECT_EQ(config.at("availability").at(0).at("topic"), BridgeAvailability("site-b"));
  probe_->Publish(Relay(1, 4) + "/set", "ON");
  ASSERT_TRUE(probe_->WaitFor(Relay(1, 4), "ON")) << b.Log();

  // Now A is the one that finds its controller served.
  const testsupport::RunResult back = RunBridge(Text("site-a", {1}));
  EXPECT_EQ(back.exitCode, 2) << back.err;
  EXPECT_NE(back.err.find("served by the bridge 'site-b'"), std::string::npos) << back.err;
}

TEST_F(SharedBrokerTest, CraftedRetainedMessagesMakeItPublishOrDeleteNothingButItsOwn) {
  StartSims({{}});
  const std::string self = HostBridgeId();
  // Another's entities in today's form, a config whose state topic holds a NUL, the old
  // bridge availability, and an inventory entry forged into this bridge's own inventory
  // for a controller another bridge serves.
  const std::map<std::string, std::string> foreign = {
      {RelayConfig("ghost", 1), R"({"unique_id":"relaypanel_ghost_relay_1",)"
                                R"("state_topic":"relaypanel/ghost/relay/1"})"},
      {RelayConfig("nul", 1),
       std::string(
           R"({"unique_id":"relaypanel_nul_relay_1","state_topic":"relaypanel/availability)") +
           std::string(1, '\0') + R"(/relay/1"})"},
      {"relaypanel/ghost/relay/1", "ON"},
      {"relaypanel/availability", "online"},
      {"relaypanel/victim/bridge", "site-x"},
      {"relaypanel/victim/relay/1", "ON"},
      {RelayConfig("victim", 1), R"({"unique_id":"relaypanel_victim_relay_1",)"
                                 R"("state_topic":"relaypanel/victim/relay/1"})"},
  };
  for (const auto& [topic, payload] : foreign) probe_->Publish(topic, payload, true);
  const std::string forged = "relaypanel/bridge/" + self + "/controller/victim";
  probe_->Publish(forged, "1", true);
  // Junk on its own topics: a claim naming nobody, a command as JSON. And its own
  // controller's config in today's form, without a mark: adopted.
  probe_->Publish("relaypanel/rack1/bridge", "relaypanel/availability", true);
  probe_->Publish(RelayConfig("rack1", 1),
                  R"({"unique_id":"relaypanel_rack1_relay_1",)"
                  R"("state_topic":"relaypanel/rack1/relay/1"})",
                  true);

  StartBridge();
  probe_->Publish(Relay(1, 1) + "/set", R"({"topic":"relaypanel/ghost/relay/1"})");
  probe_->Publish(Relay(1, 2) + "/set", "ON");
  ASSERT_TRUE(probe_->WaitFor(Relay(1, 2), "ON")) << bridge_->Log();
  ASSERT_TRUE(probe_->WaitFor("relaypanel/rack1/bridge", self)) << bridge_->Log();

  Probe fresh(broker_.port());
  for (const auto& [topic, payload] : foreign) {
    EXPECT_EQ(fresh.Last(topic), payload) << topic << " was changed";
  }
  const json adopted = json::parse(*fresh.Last(RelayConfig("rack1", 1)), nullptr, false);
  EXPECT_EQ(adopted.at("origin").at("name"), "relaybridge@" + self);
  EXPECT_EQ(adopted.at("unique_id"), "relaypanel_rack1_relay_1");
  // Its own inventory forgets the name; nothing else of it is touched.
  EXPECT_FALSE(fresh.Last(forged));
  // Every message on the broker came from the probe or is one of the bridge's own topics.
  std::set<std::string> probed;
  for (const auto& [topic, payload] : foreign) probed.insert(topic);
  probed.insert("relaypanel/rack1/bridge");
  probed.insert(forged);
  for (const Received& r : probe_->All()) {
    if (r.topic.rfind("probe-sync/", 0) == 0 || r.topic.find("/set") != std::string::npos) continue;
    const bool own = r.topic.rfind("relaypanel/rack1/", 0) == 0 ||
                     r.topic.rfind("relaypanel/bridge/" + self + "/", 0) == 0 ||
                     r.topic.find("/relaypanel_rack1_") != std::string::npos ||
                     r.topic == "homeassistant/device/relaypanel_bridge_" +
                                    relaybridge::IdSafe(self) + "/config";
    EXPECT_TRUE(own || (probed.count(r.topic) && (r.retained || foreign.count(r.topic) == 0 ||
                                                  r.payload == foreign.at(r.topic))))
        << r.topic;
  }
  EXPECT_NE(bridge_->Log().find("victim: no longer configured; the bridge 'site-x' serves it"),
            std::string::npos)
      << bridge_->Log();
}

TEST_F(SharedBrokerTest, StatesAndAvailabilityOverwrittenByAnotherClientArePutBack) {
  StartSims({{"--outputs", "0x04"}});
  StartBridge();
  ASSERT_EQ(probe_->Last(Relay(1, 3)), "ON");
  probe_->Publish(Relay(1, 3), "OFF", true);
  EXPECT_TRUE(probe_->WaitFor(Relay(1, 3), "ON")) << bridge_->Log();
  probe_->Publish("relaypanel/rack1/input/2", "ON", true);
  EXPECT_TRUE(probe_->WaitFor("relaypanel/rack1/input/2", "OFF")) << bridge_->Log();
  probe_->Publish("relaypanel/rack1/availability", "offline", true);
  EXPECT_TRUE(probe_->WaitFor("relaypanel/rack1/availability", "online")) << bridge_->Log();
  probe_->Publish(BridgeAvailability(), "", true);
  EXPECT_TRUE(probe_->WaitFor(BridgeAvailability(), "online")) << bridge_->Log();

  // A writer that keeps at it: put back each time, later and later, and said so.
  for (int i = 0; i < 3; ++i) {
    probe_->Publish(Relay(1, 5), "ON", true);
    ASSERT_TRUE(probe_->WaitFor(Relay(1, 5), "OFF", 5000ms)) << i << bridge_->Log();
  }
  EXPECT_NE(bridge_->Log().find("keeps writing over 'relaypanel/rack1/relay/5'"), std::string::npos)
      << bridge_->Log();
  Probe fresh(broker_.port());
  EXPECT_EQ(fresh.Last(Relay(1, 5)), "OFF");
}

TEST_F(SharedBrokerTest, HomeAssistantsBirthBringsDiscoveryAndStatesAgain) {
  StartSims({{"--outputs", "0x01"}});
  StartBridge();
  const std::size_t configs = probe_->Count(LastConfig("rack1"));
  const std::size_t states = probe_->Count(Relay(1, 1));
  probe_->Publish("homeassistant/status", "offline");
  probe_->Publish("homeassistant/status", "online");
  EXPECT_TRUE(probe_->WaitForCount(LastConfig("rack1"), configs + 1, 6000ms)) << bridge_->Log();
  EXPECT_TRUE(probe_->WaitForCount(Relay(1, 1), states + 1, 6000ms));
  EXPECT_EQ(probe_->Last(Relay(1, 1)), "ON");
}

TEST_F(SharedBrokerTest, TheBirthTopicIsAKey) {
  StartSims({{}});
  StartBridge("ha_status_topic=ha/birth\n");
  const std::size_t configs = probe_->Count(LastConfig("rack1"));
  probe_->Publish("ha/birth", "online");
  EXPECT_TRUE(probe_->WaitForCount(LastConfig("rack1"), configs + 1, 6000ms)) << bridge_->Log();
}

TEST_F(SharedBrokerTest, AWriteTheControllerDidNotTakeIsAFailure) {
  StartSims({{"--ignore-writes"}});
  StartBridge();
  const std::size_t answers = probe_->Count(Relay(1, 2));
  probe_->Publish(Relay(1, 2) + "/set", "ON");
  ASSERT_TRUE(probe_->WaitForCount("relaypanel/rack1/status", 1)) << bridge_->Log();
  const std::string status = *probe_->Last("relaypanel/rack1/status");
  EXPECT_NE(status.find("relay 2 ON failed"), std::string::npos) << status;
  EXPECT_NE(status.find("mismatch"), std::string::npos) << status;
  ASSERT_TRUE(probe_->WaitForCount(Relay(1, 2), answers + 1));
  EXPECT_EQ(probe_->Last(Relay(1, 2)), "OFF");
  EXPECT_NE(bridge_->Log().find("rack1: relay 2 ON failed: 127.0.0.1:"), std::string::npos)
      << bridge_->Log();
  // The controller answered: it stays online.
  EXPECT_EQ(probe_->Last("relaypanel/rack1/availability"), "online");
}

TEST_F(SharedBrokerTest, OversizeMessagesAreDroppedAndLoggedOncePerTopic) {
  StartSims({{}});
  // Larger than the packet limit: the broker never sends it to the bridge.
  probe_->Publish(Relay(1, 1), std::string(1 << 20, 'x'), true);
  StartBridge();
  probe_->Publish(Relay(1, 3) + "/set", std::string(2000, 'O'));
  probe_->Publish(Relay(1, 3) + "/set", std::string(2000, 'O'));
  probe_->Publish(Relay(1, 8) + "/set", "ON");
  ASSERT_TRUE(probe_->WaitFor(Relay(1, 8), "ON")) << bridge_->Log();
  const std::string log = bridge_->Log();
  const std::string line = "ignoring a 2000-byte message on 'relaypanel/rack1/relay/3/set'";
  const std::size_t first = log.find(line);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
  EXPECT_EQ(log.find("1048576"), std::string::npos) << log;
  EXPECT_EQ(Writes(1), 1u);
}

TEST_F(SharedBrokerTest, RepeatedLinesAboutOtherClientsMessagesAreLimited) {
  StartSims({{}});
  StartBridge();
  for (int i = 0; i < 20; ++i) probe_->Publish(Relay(1, 3) + "/set", "junk" + std::to_string(i));
  probe_->Publish(Relay(1, 8) + "/set", "ON");
  ASSERT_TRUE(probe_->WaitFor(Relay(1, 8), "ON")) << bridge_->Log();
  const std::string log = bridge_->Log();
  std::size_t lines = 0;
  for (std::size_t at = log.find("malformed command"); at != std::string::npos;
       at = log.find("malformed command", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 5u) << log;
  EXPECT_EQ(Writes(1), 1u);
}

TEST(SharedBrokerConfigTest, NamesMqttOrHomeAssistantCannotCarryAreConfigurationErrors) {
  const std::string mqtt = "[mqtt]\nhost=127.0.0.1\nport=1\n";
  const std::string rack = "\n[rack1]\naddress=127.0.0.1\n";
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {mqtt + "base_topic=$SYS/relays\n" + rack,
       "[mqtt] base_topic: '$SYS/relays' starts with '$'"},
      {mqtt + "discovery_prefix=$SYS\n" + rack, "[mqtt] discovery_prefix: '$SYS' starts with '$'"},
      {mqtt + "ha_status_topic=a/+/b\n" + rack, "[mqtt] ha_status_topic: "},
      {mqtt + "bridge_id=a/b\n" + rack, "[mqtt] bridge_id: 'a/b' may hold only"},
      {mqtt + "bridge_id=\n" + rack, "[mqtt] bridge_id: is empty"},
      {mqtt + "base_topic=" + std::string(70000, 'b') + "\n" + rack, "[mqtt] base_topic: "},
      // Caught with the file's bytes, before any key is read.
      {mqtt + "base_topic=r\xff\n" + rack, "line 4: bytes that are not UTF-8"},
      {mqtt + "\n[" + std::string(70000, 'n') + "]\naddress=127.0.0.1\n", "[nnnn"},
      {mqtt + "\n[bridge]\naddress=127.0.0.1\n", "[bridge]: the name 'bridge' is the bridges'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 200));
    const testsupport::RunResult result = RunBridge(c.text);
    EXPECT_EQ(result.exitCode, 2) << result.err.substr(0, 400);
    EXPECT_NE(result.err.find("/controllers.ini: " + c.expected), std::string::npos)
        << result.err.substr(0, 400);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
        << result.err.substr(0, 400);
  }
}

TEST(SharedBrokerConfigTest, HelpThatCannotBeWrittenIsAFailure) {
  for (const std::string& program : {RelaybridgePath(), testsupport::RelaysimPath()}) {
    SCOPED_TRACE(program);
    testsupport::ProcessSetup setup;
    setup.argv = {"/bin/sh", "-c", "exec \"$0\" --help > /dev/full", program};
    setup.closedStdin = true;
    const testsupport::RunResult result = testsupport::Run(setup);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("cannot write the output"), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace bridgetest
