// Home Assistant discovery: what Home Assistant reads from each retained config, stable ids,
// and entities that go away with their controller.

#include <nlohmann/json.hpp>

#include <set>

#include "BridgeFixture.h"

namespace bridgetest {
namespace {

using nlohmann::json;

std::map<std::string, json> Configs(Probe& probe) {
  std::map<std::string, json> configs;
  for (const auto& [topic, payload] : probe.Current()) {
    // The per-entity form's configs; the bridge's own device is always device-based.
    if (topic.rfind("homeassistant/", 0) != 0 || topic.rfind("homeassistant/device/", 0) == 0)
      continue;
    configs[topic] = json::parse(payload, nullptr, false);
  }
  return configs;
}

class DiscoveryTest : public BridgeFixture {};

TEST_F(DiscoveryTest, EachControllerIsOneDeviceWithEightSwitchesAndEightBinarySensors) {
  StartSims({{"--outputs", "0x04"}, {}});
  StartBridge();
  Probe fresh(broker_.port());
  const std::map<std::string, json> configs = Configs(fresh);
  ASSERT_EQ(configs.size(), 32u);

  std::set<std::string> ids;
  std::map<std::string, std::set<std::string>> devices;  // identifier -> names seen
  for (const auto& [topic, config] : configs) {
    SCOPED_TRACE(topic);
    ASSERT_TRUE(config.is_object()) << "not JSON";
    const std::string id = config.at("unique_id");
    EXPECT_TRUE(ids.insert(id).second) << "unique id used twice";
    const bool isSwitch = topic.rfind("homeassistant/switch/", 0) == 0;
    EXPECT_TRUE(isSwitch || topic.rfind("homeassistant/binary_sensor/", 0) == 0);
    EXPECT_EQ(topic, std::string("homeassistant/") + (isSwitch ? "switch/" : "binary_sensor/") +
                         id + "/config");
    EXPECT_EQ(config.at("payload_on"), "ON");
    EXPECT_EQ(config.at("payload_off"), "OFF");
    EXPECT_TRUE(config.at("name").is_string());

    // The state topic holds a retained state already.
    const std::string state = config.at("state_topic");
    EXPECT_TRUE(fresh.Last(state) == "ON" || fresh.Last(state) == "OFF") << state;
    if (isSwitch) {
      EXPECT_EQ(config.at("command_topic"), state + "/set");
    }

    // Available only while both the bridge and the controller are.
    const json& availability = config.at("availability");
    ASSERT_EQ(availability.size(), 2u);
    EXPECT_EQ(availability[0].at("topic"), BridgeAvailability());
    EXPECT_EQ(config.at("availability_mode"), "all");
    EXPECT_EQ(fresh.Last(availability[1].at("topic")), "online");

    const json& device = config.at("device");
    devices[device.at("identifiers").at(0)].insert(device.at("name").get<std::string>());
    EXPECT_EQ(device.at("configuration_url"), "http://127.0.0.1/");
    EXPECT_TRUE(device.at("model").is_string());
  }
  ASSERT_EQ(devices.size(), 2u);
  for (const auto& [identifier, names] : devices) EXPECT_EQ(names.size(), 1u) << identifier;

  // The retained states agree with the controller: relay 3 on, inputs all off.
  EXPECT_EQ(fresh.Last(Relay(1, 3)), "ON");
  EXPECT_EQ(fresh.Last(Relay(1, 2)), "OFF");
  EXPECT_EQ(fresh.Last("relaypanel/rack1/input/1"), "OFF");
}

TEST_F(DiscoveryTest, ChannelNamesNameTheSwitches) {
  StartSims({{}});
  bridge_ = std::make_unique<BridgeProcess>(
      ConfigText(broker_.port(), {{"rack1", sims_[0]->port(), "name3=Lamp\n"}}));
  ASSERT_TRUE(probe_->WaitFor("relaypanel/rack1/availability", "online")) << bridge_->Log();
  Probe fresh(broker_.port());
  const auto configs = Configs(fresh);
  EXPECT_EQ(configs.at("homeassistant/switch/relaypanel_rack1_relay_3/config").at("name"), "Lamp");
  EXPECT_EQ(configs.at("homeassistant/switch/relaypanel_rack1_relay_4/config").at("name"),
            "Relay 4");
}

TEST_F(DiscoveryTest, IdsStayTheSameAcrossRestarts) {
  StartSims({{}});
  StartBridge();
  Probe first(broker_.port());
  const auto before = Configs(first);
  ASSERT_EQ(bridge_->Stop(), 0);
  StartBridge();
  Probe second(broker_.port());
  const auto after = Configs(second);
  ASSERT_EQ(before.size(), 16u);
  EXPECT_EQ(before, after);
}

TEST_F(DiscoveryTest, ARemovedControllerTakesItsEntitiesAlong) {
  StartSims({{}, {}});
  StartBridge();
  ASSERT_EQ(bridge_->Stop(), 0);

  // Someone else's config under the same prefix stays.
  probe_->Publish("homeassistant/switch/other_thing/config",
                  R"({"unique_id":"other_thing","state_topic":"elsewhere/x"})", true);
  bridge_ = std::make_unique<BridgeProcess>(
      ConfigText(broker_.port(), {{"rack1", sims_[0]->port(), ""}}));
  ASSERT_TRUE(probe_->WaitFor("homeassistant/switch/relaypanel_rack2_relay_8/config", ""))
      << bridge_->Log();
  ASSERT_TRUE(probe_->WaitFor("homeassistant/binary_sensor/relaypanel_rack2_input_8/config", ""));
  ASSERT_TRUE(probe_->WaitFor(Relay(2, 8), ""));
  // The inventory entry goes last.
  ASSERT_TRUE(probe_->WaitFor("relaypanel/bridge/" + HostBridgeId() + "/controller/rack2", ""));
  // Its availability comes back with its first poll, which may end after the removal.
  ASSERT_TRUE(probe_->WaitFor("relaypanel/rack1/availability", "online"));

  Probe fresh(broker_.port());
  const auto configs = Configs(fresh);
  EXPECT_EQ(configs.size(), 17u);
  EXPECT_TRUE(configs.count("homeassistant/switch/other_thing/config"));
  for (const auto& [topic, payload] : fresh.Current()) {
    EXPECT_EQ(topic.find("rack2"), std::string::npos) << topic << " is still retained";
  }
  EXPECT_EQ(fresh.Last("relaypanel/rack1/availability"), "online");
}

}  // namespace
}  // namespace bridgetest
