// Home Assistant's device-based discovery through a real broker: every payload against the
// keys Home Assistant documents for it, the move from the per-entity configs with the same
// unique ids, Home Assistant's restart, and the bridge's own device with its diagnostics.

#include <nlohmann/json.hpp>

#include <map>
#include <regex>
#include <set>

#include "BridgeFixture.h"
#include "tools/relaybridge/Topics.h"

namespace bridgetest {
namespace {

using nlohmann::json;
using Keys = std::set<std::string>;

// The abbreviations Home Assistant's MQTT discovery accepts for the keys used below.
const std::map<std::string, std::string>& Abbreviations() {
  static const std::map<std::string, std::string> table = {
      {"avty", "availability"},
      {"avty_mode", "availability_mode"},
      {"avty_t", "availability_topic"},
      {"avty_tpl", "availability_template"},
      {"cmd_t", "command_topic"},
      {"cmd_tpl", "command_template"},
      {"cmps", "components"},
      {"dev", "device"},
      {"dev_cla", "device_class"},
      {"e", "encoding"},
      {"en", "enabled_by_default"},
      {"ent_cat", "entity_category"},
      {"ent_pic", "entity_picture"},
      {"exp_aft", "expire_after"},
      {"frc_upd", "force_update"},
      {"ic", "icon"},
      {"json_attr_t", "json_attributes_topic"},
      {"json_attr_tpl", "json_attributes_template"},
      {"o", "origin"},
      {"obj_id", "object_id"},
      {"off_dly", "off_delay"},
      {"opt", "optimistic"},
      {"p", "platform"},
      {"pl_avail", "payload_available"},
      {"pl_not_avail", "payload_not_available"},
      {"pl_off", "payload_off"},
      {"pl_on", "payload_on"},
      {"pl_prs", "payload_press"},
      {"ret", "retain"},
      {"stat_cla", "state_class"},
      {"stat_off", "state_off"},
      {"stat_on", "state_on"},
      {"stat_t", "state_topic"},
      {"sug_dsp_prc", "suggested_display_precision"},
      {"uniq_id", "unique_id"},
      {"unit_of_meas", "unit_of_measurement"},
      {"val_tpl", "value_template"},
  };
  return table;
}

// The device block's and the origin block's own abbreviations.
const std::map<std::string, std::string> kDeviceAbbreviations = {
    {"cu", "configuration_url"}, {"cns", "connections"}, {"ids", "identifiers"},
    {"mf", "manufacturer"},      {"mdl", "model"},       {"mdl_id", "model_id"},
    {"hw", "hw_version"},        {"sw", "sw_version"},   {"sa", "suggested_area"},
    {"sn", "serial_number"}};
const std::map<std::string, std::string> kOriginAbbreviations = {{"sw", "sw_version"},
                                                                 {"url", "support_url"}};

// What every MQTT entity may carry, whatever its platform.
const Keys kEntityKeys = {"availability",
                          "availability_mode",
                          "availability_topic",
                          "availability_template",
                          "payload_available",
                          "payload_not_available",
                          "device",
                          "origin",
                          "enabled_by_default",
                          "entity_category",
                          "entity_picture",
                          "icon",
                          "json_attributes_topic",
                          "json_attributes_template",
                          "name",
                          "default_entity_id",
                          "object_id",
                          "qos",
                          "unique_id",
                          "encoding",
                          "platform"};

struct Platform {
  Keys required;  // besides unique_id and, in a device config, platform
  Keys allowed;   // besides kEntityKeys
  Keys deviceClasses;
};

// Home Assistant's documented keys per platform (only those the bridge might use).
const std::map<std::string, Platform>& Platforms() {
  static const std::map<std::string, Platform> table = {
      {"switch",
       {{"command_topic"},
        {"command_topic", "command_template", "device_class", "optimistic", "payload_on",
         "payload_off", "retain", "state_on", "state_off", "state_topic", "value_template"},
        {"outlet", "switch"}}},
      {"binary_sensor",
       {{"state_topic"},
        {"state_topic", "device_class", "expire_after", "force_update", "off_delay", "payload_on",
         "payload_off", "value_template"},
        {"connectivity", "door", "power", "problem", "running", "window"}}},
      {"sensor",
       {{"state_topic"},
        {"state_topic", "device_class", "state_class", "unit_of_measurement",
         "suggested_display_precision", "expire_after", "force_update", "value_template"},
        {"duration"}}},
      {"button",
       {{"command_topic"},
        {"command_topic", "command_template", "device_class", "payload_press", "retain"},
        {"identify", "restart", "update"}}},
  };
  return table;
}

std::string Full(const std::string& key, const std::map<std::string, std::string>& table) {
  const auto it = table.find(key);
  return it == table.end() ? key : it->second;
}

// The object with every abbreviated key written out; a key given twice is a failure.
json Expand(const json& object, const std::map<std::string, std::string>& table) {
  json out = json::object();
  for (const auto& [key, value] : object.items()) {
    const std::string full = Full(key, table);
    EXPECT_FALSE(out.contains(full)) << full << " given twice";
    out[full] = value;
  }
  return out;
}

void CheckTopic(const json& value, const std::string& key) {
  ASSERT_TRUE(value.is_string()) << key;
  const std::string topic = value;
  EXPECT_TRUE(relaybridge::TopicProblem(topic).empty()) << key << ": " << topic;
}

void CheckDevice(const json& raw) {
  const json device = Expand(raw, kDeviceAbbreviations);
  const Keys allowed = {
      "configuration_url", "connections", "identifiers",    "manufacturer",  "model", "model_id",
      "hw_version",        "sw_version",  "suggested_area", "serial_number", "name",  "via_device"};
  for (const auto& [key, value] : device.items())
    EXPECT_TRUE(allowed.count(key)) << "device." << key;
  EXPECT_TRUE(device.contains("identifiers") || device.contains("connections"));
  for (const auto& [key, value] : device.items()) {
    if (key == "identifiers") {
      EXPECT_TRUE(value.is_string() || value.is_array()) << key;
    } else if (key != "connections") {
      EXPECT_TRUE(value.is_string()) << "device." << key;
    }
  }
}

void CheckOrigin(const json& raw) {
  const json origin = Expand(raw, kOriginAbbreviations);
  for (const auto& [key, value] : origin.items()) {
    EXPECT_TRUE(key == "name" || key == "sw_version" || key == "support_url") << "origin." << key;
    EXPECT_TRUE(value.is_string()) << "origin." << key;
  }
  EXPECT_TRUE(origin.contains("name"));
}

void CheckAvailability(const json& config) {
  if (!config.contains("availability")) return;
  ASSERT_TRUE(config["availability"].is_array());
  for (const json& entry : config["availability"]) {
    ASSERT_TRUE(entry.is_object());
    const json full = Expand(entry, {{"t", "topic"},
                                     {"pl_avail", "payload_available"},
                                     {"pl_not_avail", "payload_not_available"},
                                     {"val_tpl", "value_template"}});
    CheckTopic(full.at("topic"), "availability.topic");
  }
  if (config.contains("availability_mode")) {
    const std::string mode = config["availability_mode"];
    EXPECT_TRUE(mode == "all" || mode == "any" || mode == "latest") << mode;
  }
}

// One entity's config (a component of a device config, or a per-entity config whose
// platform is the topic's) against the table.
void CheckEntity(const json& raw, const std::string& platformName, bool inDevice) {
  SCOPED_TRACE(raw.dump());
  const json config = Expand(raw, Abbreviations());
  ASSERT_TRUE(Platforms().count(platformName)) << platformName;
  const Platform& platform = Platforms().at(platformName);
  for (const auto& [key, value] : config.items()) {
    EXPECT_TRUE(kEntityKeys.count(key) || platform.allowed.count(key))
        << platformName << ": " << key;
  }
  Keys required = platform.required;
  required.insert("unique_id");
  if (inDevice) required.insert("platform");
  for (const std::string& key : required) EXPECT_TRUE(config.contains(key)) << key;
  if (inDevice) {
    EXPECT_EQ(config.value("platform", ""), platformName);
  }
  EXPECT_FALSE(config.contains("object_id")) << "superseded by default_entity_id";
  for (const auto& [key, value] : config.items()) {
    if (key.size() > 6 && key.substr(key.size() - 6) == "_topic") CheckTopic(value, key);
  }
  if (config.contains("default_entity_id")) {
    const std::string id = config["default_entity_id"];
    // Home Assistant's entity id rule: domain "." object, lower case, digits, single "_".
    EXPECT_TRUE(std::regex_match(id, std::regex("[a-z_]+\\.(?!_)[a-z0-9_]+(?!_)")) &&
                id.find("__") == std::string::npos && id.back() != '_')
        << id;
    EXPECT_EQ(id.substr(0, id.find('.')), platformName);
  }
  if (config.contains("device_class")) {
    EXPECT_TRUE(platform.deviceClasses.count(config["device_class"])) << config["device_class"];
  }
  if (config.contains("entity_category")) {
    const std::string category = config["entity_category"];
    EXPECT_TRUE(category == "diagnostic" || category == "config") << category;
  }
  if (config.contains("qos")) {
    EXPECT_TRUE(config["qos"].is_number_integer());
  }
  if (config.contains("optimistic")) {
    EXPECT_TRUE(config["optimistic"].is_boolean());
  }
  if (config.contains("name")) {
    EXPECT_TRUE(config["name"].is_string());
  }
  CheckAvailability(config);
  if (!inDevice) {
    CheckDevice(config.at("device"));
    CheckOrigin(config.at("origin"));
  }
}

// A device config: the shared part and each component.
std::map<std::string, json> CheckDeviceConfig(const json& raw) {
  SCOPED_TRACE(raw.dump());
  const json config = Expand(raw, Abbreviations());
  const Keys shared = {"device",
                       "origin",
                       "components",
                       "availability",
                       "availability_mode",
                       "availability_topic",
                       "availability_template",
                       "payload_available",
                       "payload_not_available",
                       "command_topic",
                       "state_topic",
                       "qos",
                       "encoding"};
  for (const auto& [key, value] : config.items()) EXPECT_TRUE(shared.count(key)) << key;
  CheckDevice(config.at("device"));
  CheckOrigin(config.at("origin"));
  CheckAvailability(config);
  std::map<std::string, json> components;
  for (const auto& [id, component] : config.at("components").items()) {
    EXPECT_TRUE(std::regex_match(id, std::regex("[a-zA-Z0-9_-]+"))) << id;
    const json full = Expand(component, Abbreviations());
    CheckEntity(component, full.value("platform", "?"), true);
    components[id] = full;
  }
  return components;
}

class DeviceDiscoveryTest : public BridgeFixture {
 protected:
  static std::string DeviceTopic(const std::string& controller) {
    return "homeassistant/device/relaypanel_" + controller + "/config";
  }
  static std::string BridgeDeviceTopic() {
    return "homeassistant/device/relaypanel_bridge_" + relaybridge::IdSafe(HostBridgeId()) +
           "/config";
  }
  static std::string EntityTopic(const std::string& controller, const char* kind, int channel) {
    return std::string("homeassistant/") + (kind[0] == 'r' ? "switch/" : "binary_sensor/") +
           "relaypanel_" + controller + "_" + kind + "_" + std::to_string(channel) + "/config";
  }
  // Starts the bridge in the device form and waits until each controller's move is over
  // (its old topics cleared).
  void StartDeviceBridge(const std::string& extra = "") {
    bridge_ = std::make_unique<BridgeProcess>(
        ConfigText(broker_.port(), Controllers(), "discovery=device\n" + extra));
    for (std::size_t i = 0; i < sims_.size(); ++i) {
      const std::string name = "rack" + std::to_string(i + 1);
      ASSERT_TRUE(probe_->WaitFor("relaypanel/" + name + "/availability", "online"))
          << bridge_->Log();
      ASSERT_TRUE(probe_->WaitForCount(DeviceTopic(name), 1)) << bridge_->Log();
      ASSERT_TRUE(
          probe_->WaitFor("relaypanel/bridge/" + HostBridgeId() + "/controller/" + name, "device"))
          << bridge_->Log();
    }
  }
};

TEST_F(DeviceDiscoveryTest, EveryPayloadHoldsOnlyWhatHomeAssistantDocuments) {
  StartSims({{"--outputs", "0x04"}, {}});
  bridge_ = std::make_unique<BridgeProcess>(
      ConfigText(broker_.port(),
                 {{"rack1", sims_[0]->port(), "name3=Lamp\ninput2=Door\nweb_port=8080\n"},
                  {"rack2", sims_[1]->port(), ""}},
                 "discovery=device\n"));
  for (const char* name : {"rack1", "rack2"}) {
    ASSERT_TRUE(
        probe_->WaitFor("relaypanel/bridge/" + HostBridgeId() + "/controller/" + name, "device"))
        << bridge_->Log();
  }
  Probe fresh(broker_.port());
  std::size_t configs = 0;
  for (const auto& [topic, payload] : fresh.Current()) {
    if (topic.rfind("homeassistant/", 0) == 0) {
      ++configs;
      EXPECT_EQ(topic.rfind("homeassistant/device/", 0), 0u) << topic << " is not device-based";
    }
  }
  EXPECT_EQ(configs, 3u);  // two controllers and the bridge

  const json bridgeRaw = json::parse(*fresh.Last(BridgeDeviceTopic()), nullptr, false);
  const std::map<std::string, json> bridgeParts = CheckDeviceConfig(bridgeRaw);
  const std::string bridgeId = "relaypanel_bridge_" + relaybridge::IdSafe(HostBridgeId());
  EXPECT_EQ(bridgeParts.size(), 3u + 3u * 2u);

  for (const char* name : {"rack1", "rack2"}) {
    SCOPED_TRACE(name);
    const json raw = json::parse(*fresh.Last(DeviceTopic(name)), nullptr, false);
    ASSERT_TRUE(raw.is_object());
    const std::map<std::string, json> parts = CheckDeviceConfig(raw);
    ASSERT_EQ(parts.size(), 16u);
    const json device = Expand(raw.at("device"), kDeviceAbbreviations);
    EXPECT_EQ(device.at("model"), "DU Rorez 9212");
    EXPECT_EQ(device.at("sw_version"),
              Expand(raw.at("origin"), kOriginAbbreviations).at("sw_version"));
    EXPECT_EQ(device.at("via_device"), bridgeId);
    EXPECT_EQ(device.at("configuration_url"),
              std::string(name) == "rack1" ? "http://127.0.0.1:8080/" : "http://127.0.0.1/");
    // Available only while both the bridge and the controller are.
    EXPECT_EQ(raw.at("availability").at(0).at("topic"), BridgeAvailability());
    EXPECT_EQ(raw.at("availability_mode"), "all");
    for (int channel = 1; channel <= 8; ++channel) {
      const std::string relayId =
          std::string("relaypanel_") + name + "_relay_" + std::to_string(channel);
      const std::string inputId =
          std::string("relaypanel_") + name + "_input_" + std::to_string(channel);
      ASSERT_TRUE(parts.count(relayId) && parts.count(inputId));
      const json& relay = parts.at(relayId);
      const json& input = parts.at(inputId);
      EXPECT_EQ(relay.at("platform"), "switch");
      EXPECT_EQ(relay.at("device_class"), "outlet");
      EXPECT_EQ(relay.at("unique_id"), relayId);
      EXPECT_EQ(relay.at("default_entity_id"), "switch." + relayId);
      EXPECT_EQ(relay.at("command_topic"), relay.at("state_topic").get<std::string>() + "/set");
      EXPECT_EQ(input.at("platform"), "binary_sensor");
      EXPECT_EQ(input.at("unique_id"), inputId);
      EXPECT_EQ(input.at("default_entity_id"), "binary_sensor." + inputId);
      const std::string state = input.at("state_topic");
      EXPECT_TRUE(fresh.Last(state) == "ON" || fresh.Last(state) == "OFF") << state;
    }
    const bool first = std::string(name) == "rack1";
    EXPECT_EQ(parts.at(std::string("relaypanel_") + name + "_relay_3").at("name"),
              first ? "Lamp" : "Relay 3");
    EXPECT_EQ(parts.at(std::string("relaypanel_") + name + "_input_2").at("name"),
              first ? "Door" : "Input 2");

    // The bridge's diagnostics of this controller, out of the dashboards.
    const std::string device_id = std::string("relaypanel_") + name;
    const json& link = bridgeParts.at(device_id + "_connectivity");
    EXPECT_EQ(link.at("device_class"), "connectivity");
    EXPECT_EQ(link.at("entity_category"), "diagnostic");
    EXPECT_EQ(fresh.Last(link.at("state_topic")), "online");
    const json& trip = bridgeParts.at(device_id + "_round_trip");
    EXPECT_EQ(trip.at("entity_category"), "diagnostic");
    EXPECT_EQ(trip.at("unit_of_measurement"), "ms");
    const std::string tripValue = fresh.Last(trip.at("state_topic")).value_or("");
    EXPECT_TRUE(std::regex_match(tripValue, std::regex("[0-9]+\\.[0-9]{3}"))) << tripValue;
    const json& failed = bridgeParts.at(device_id + "_failed_exchanges");
    EXPECT_EQ(failed.at("entity_category"), "diagnostic");
    EXPECT_EQ(fresh.Last(failed.at("state_topic")), "0");
  }
  // The bridge's state is its last will, its version what it runs.
  const json& state = bridgeParts.at(bridgeId + "_state");
  EXPECT_EQ(state.at("state_topic"), BridgeAvailability());
  EXPECT_EQ(state.at("entity_category"), "diagnostic");
  EXPECT_FALSE(state.contains("availability")) << "offline must show, not unavailable";
  EXPECT_EQ(fresh.Last(bridgeParts.at(bridgeId + "_version").at("state_topic")),
            Expand(bridgeRaw.at("origin"), kOriginAbbreviations).at("sw_version"));
  EXPECT_EQ(bridgeParts.at(bridgeId + "_refresh").at("platform"), "button");
}

TEST_F(DeviceDiscoveryTest,
       MovingFromPerEntityConfigsKeepsEveryUniqueIdAndGoesInHomeAssistantsOrder) {
  StartSims({{}});
  StartBridge();  // the per-entity form, as earlier versions published it
  std::map<std::string, std::string> before;  // unique id -> platform
  {
    Probe fresh(broker_.port());
    for (const auto& [topic, payload] : fresh.Current()) {
      if (topic.rfind("homeassistant/switch/", 0) != 0 &&
          topic.rfind("homeassistant/binary_sensor/", 0) != 0)
        continue;
      const json config = json::parse(payload, nullptr, false);
      const std::string platform = topic.substr(14, topic.find('/', 14) - 14);
      CheckEntity(config, platform, false);
      before[config.at("unique_id")] = platform;
    }
  }
  ASSERT_EQ(before.size(), 16u);
  ASSERT_EQ(bridge_->Stop(), 0);

  const std::size_t seen = probe_->All().size();
  StartDeviceBridge();
  for (int channel = 1; channel <= 8; ++channel) {
    ASSERT_TRUE(probe_->WaitFor(EntityTopic("rack1", "relay", channel), ""));
    ASSERT_TRUE(probe_->WaitFor(EntityTopic("rack1", "input", channel), ""));
  }
  Probe fresh(broker_.port());
  const json device = json::parse(*fresh.Last(DeviceTopic("rack1")), nullptr, false);
  std::map<std::string, std::string> after;
  for (const auto& [id, part] : CheckDeviceConfig(device)) {
    EXPECT_EQ(id, part.at("unique_id")) << "the key is the per-entity topic's object id";
    after[part.at("unique_id")] = part.at("platform");
  }
  EXPECT_EQ(after, before);
  for (const auto& [topic, payload] : fresh.Current()) {
    EXPECT_TRUE(topic.rfind("homeassistant/switch/", 0) != 0 &&
                topic.rfind("homeassistant/binary_sensor/", 0) != 0)
        << topic << " is still retained";
  }

  // Home Assistant's order: every old topic told to migrate, then the device config, then
  // every old topic cleared.
  const std::vector<Received> all = probe_->All();
  std::optional<std::size_t> deviceAt;
  std::map<std::string, std::size_t> migrateAt, clearAt;
  for (std::size_t i = seen; i < all.size(); ++i) {
    const Received& r = all[i];
    if (r.topic == DeviceTopic("rack1") && !deviceAt) deviceAt = i;
    if (r.topic.rfind("homeassistant/switch/", 0) == 0 ||
        r.topic.rfind("homeassistant/binary_sensor/", 0) == 0) {
      if (r.payload.empty()) {
        clearAt.emplace(r.topic, i);
      } else {
        EXPECT_EQ(json::parse(r.payload, nullptr, false), json({{"migrate_discovery", true}}))
            << r.topic;
        migrateAt.emplace(r.topic, i);
      }
    }
  }
  ASSERT_TRUE(deviceAt);
  ASSERT_EQ(migrateAt.size(), 16u);
  ASSERT_EQ(clearAt.size(), 16u);
  for (const auto& [topic, at] : migrateAt) {
    EXPECT_LT(at, *deviceAt) << topic;
    EXPECT_GT(clearAt.at(topic), *deviceAt) << topic;
  }

  // Moved once: a restart publishes the device config and nothing on the old topics.
  ASSERT_EQ(bridge_->Stop(), 0);
  const std::size_t restarted = probe_->All().size();
  const std::size_t configs = probe_->Count(DeviceTopic("rack1"));
  StartDeviceBridge();
  ASSERT_TRUE(probe_->WaitForCount(DeviceTopic("rack1"), configs + 1));
  probe_->Sync();
  const std::vector<Received> later = probe_->All();
  for (std::size_t i = restarted; i < later.size(); ++i) {
    EXPECT_EQ(later[i].topic.find("homeassistant/switch/"), std::string::npos) << later[i].topic;
  }

  // And back, for older Home Assistant: the same ids in the per-entity form, the device
  // config cleared.
  ASSERT_EQ(bridge_->Stop(), 0);
  StartBridge();
  ASSERT_TRUE(probe_->WaitFor(DeviceTopic("rack1"), "")) << bridge_->Log();
  Probe back(broker_.port());
  std::map<std::string, std::string> again;
  for (const auto& [topic, payload] : back.Current()) {
    if (topic.rfind("homeassistant/switch/", 0) == 0 ||
        topic.rfind("homeassistant/binary_sensor/", 0) == 0) {
      again[json::parse(payload).at("unique_id")] = topic.substr(14, topic.find('/', 14) - 14);
    }
  }
  EXPECT_EQ(again, before);
}

TEST_F(DeviceDiscoveryTest, HomeAssistantsBirthBringsEveryConfigAndStateAgain) {
  StartSims({{"--outputs", "0x81"}, {}});
  StartDeviceBridge();
  probe_->Sync();
  // Every retained topic of the bridge's, as Home Assistant needs them after its restart.
  std::map<std::string, std::size_t> counts;
  for (const auto& [topic, payload] : probe_->Current()) {
    const bool config = topic.rfind("homeassistant/device/", 0) == 0;
    const bool state =
        topic.rfind("relaypanel/rack", 0) == 0 &&
        (topic.find("/relay/") != std::string::npos || topic.find("/input/") != std::string::npos ||
         topic.find("/availability") != std::string::npos);
    if (config || state) counts[topic] = probe_->Count(topic);
  }
  ASSERT_EQ(counts.size(), 3u + 2u * 17u);

  probe_->Publish("homeassistant/status", "offline");
  probe_->Publish("homeassistant/status", "online");
  for (const auto& [topic, count] : counts) {
    EXPECT_TRUE(probe_->WaitForCount(topic, count + 1, 10000ms)) << topic << "\n" << bridge_->Log();
  }
  EXPECT_EQ(probe_->Last(Relay(1, 8)), "ON");
  EXPECT_EQ(probe_->Last(Relay(1, 2)), "OFF");
}

TEST_F(DeviceDiscoveryTest, TheBridgesDiagnosticsFollowAControllerGoingSilentAndComingBack) {
  StartSims({{}});
  // Polls far apart: what the button asks for is the only read in the meantime.
  StartDeviceBridge("interval=3600\n");
  const std::string failed = "relaypanel/rack1/failed_exchanges";
  ASSERT_TRUE(probe_->WaitFor(failed, "0"));

  const std::size_t requests = sims_[0]->Requests().size();
  sims_[0]->Command("fault silent on");
  probe_->Publish("relaypanel/bridge/" + HostBridgeId() + "/refresh", "PRESS");
  // The button reads every controller now; the silent one fails and is counted.
  ASSERT_TRUE(probe_->WaitFor("relaypanel/rack1/availability", "offline", 10000ms))
      << bridge_->Log();
  ASSERT_TRUE(probe_->WaitFor(failed, "1")) << bridge_->Log();
  EXPECT_GT(sims_[0]->Requests().size(), requests);

  sims_[0]->Command("fault silent off");
  probe_->Publish("relaypanel/bridge/" + HostBridgeId() + "/refresh", "PRESS");
  ASSERT_TRUE(probe_->WaitFor("relaypanel/rack1/availability", "online", 10000ms))
      << bridge_->Log();
  EXPECT_EQ(probe_->Last(failed), "1");
  const std::string trip = probe_->Last("relaypanel/rack1/round_trip").value_or("");
  EXPECT_TRUE(std::regex_match(trip, std::regex("[0-9]+\\.[0-9]{3}"))) << trip;

  // Its own state goes with its last will.
  bridge_->Kill();
  EXPECT_TRUE(probe_->WaitFor(BridgeAvailability(), "offline", 10000ms));
}

}  // namespace
}  // namespace bridgetest
