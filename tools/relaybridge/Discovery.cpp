#include "tools/relaybridge/Discovery.h"

#include <nlohmann/json.hpp>

namespace relaybridge {

namespace {

using nlohmann::json;

// As the window names the controller.
constexpr const char* kModel = "DU Rorez 9212";

// Names and addresses are bytes from the file: keep invalid UTF-8 from stopping the dump.
std::string Dump(const json& config) {
  return config.dump(-1, ' ', false, json::error_handler_t::replace);
}

json Origin(const Topics& topics) {
  json origin = {{"name", OriginName(topics)}, {"sw_version", RelaypanelVersion()}};
  const std::string url = RELAYPANEL_SUPPORT_URL;
  if (!url.empty()) origin["support_url"] = url;
  return origin;
}

json ControllerDevice(const Topics& topics, const ControllerConfig& controller) {
  return {{"identifiers", json::array({topics.DeviceId(controller.name)})},
          {"name", controller.name},
          {"model", kModel},
          {"sw_version", RelaypanelVersion()},
          {"configuration_url", ConfigurationUrl(controller)},
          {"via_device", topics.BridgeDeviceId()}};
}

// Available only while both the bridge and the controller are.
json ControllerAvailability(const Topics& topics, const ControllerConfig& controller) {
  return json::array({{{"topic", topics.BridgeAvailability()}},
                      {{"topic", topics.Availability(controller.name)}}});
}

// What one relay or input is, without the parts the device form shares.
json Component(const Topics& topics, const ControllerConfig& controller, Entity entity,
               int channel) {
  const auto at = static_cast<std::size_t>(channel - 1);
  json config = {
      {"unique_id", topics.UniqueId(controller.name, entity, channel)},
      {"default_entity_id", topics.DefaultEntityId(controller.name, entity, channel)},
      {"state_topic", topics.State(controller.name, entity, channel)},
      {"payload_on", "ON"},
      {"payload_off", "OFF"},
  };
  if (entity == Entity::Relay) {
    const std::string& label = controller.channelNames[at];
    config["name"] = label.empty() ? "Relay " + std::to_string(channel) : label;
    config["device_class"] = "outlet";
    config["command_topic"] = topics.Set(controller.name, channel);
    config["state_on"] = "ON";
    config["state_off"] = "OFF";
    // The state is what the controller read back, never what was asked for.
    config["optimistic"] = false;
  } else {
    const std::string& label = controller.inputNames[at];
    config["name"] = label.empty() ? "Input " + std::to_string(channel) : label;
  }
  return config;
}

json BridgeComponent(const std::string& platform, const std::string& uniqueId,
                     const std::string& name) {
  return {{"platform", platform},
          {"unique_id", uniqueId},
          {"default_entity_id", platform + "." + EntitySlug(uniqueId)},
          {"name", name}};
}

}  // namespace

const char* RelaypanelVersion() {
  return RELAYBRIDGE_VERSION;
}

std::string ConfigurationUrl(const ControllerConfig& controller) {
  if (controller.webPort == fleet::kDefaultWebPort) return "http://" + controller.address + "/";
  return "http://" + controller.address + ":" + std::to_string(controller.webPort) + "/";
}

std::string OriginName(const Topics& topics) {
  return "relaybridge@" + topics.Identity();
}

std::string MigrateDiscovery() {
  return R"({"migrate_discovery":true})";
}

std::string DiscoveryConfig(const Topics& topics, const ControllerConfig& controller, Entity entity,
                            int channel) {
  json config = Component(topics, controller, entity, channel);
  config["availability"] = ControllerAvailability(topics, controller);
  config["availability_mode"] = "all";
  config["payload_available"] = "online";
  config["payload_not_available"] = "offline";
  config["qos"] = 1;
  // Which bridge published it (Home Assistant's origin block).
  config["origin"] = Origin(topics);
  config["device"] = ControllerDevice(topics, controller);
  return Dump(config);
}

std::string DeviceConfig(const Topics& topics, const ControllerConfig& controller) {
  json components = json::object();
  for (const Entity entity : {Entity::Relay, Entity::Input}) {
    for (int channel = 1; channel <= 8; ++channel) {
      json component = Component(topics, controller, entity, channel);
      component["platform"] = entity == Entity::Relay ? "switch" : "binary_sensor";
      components[topics.UniqueId(controller.name, entity, channel)] = std::move(component);
    }
  }
  const json config = {
      {"device", ControllerDevice(topics, controller)},
      {"origin", Origin(topics)},
      {"availability", ControllerAvailability(topics, controller)},
      {"availability_mode", "all"},
      {"qos", 1},
      {"cmps", std::move(components)},
  };
  return Dump(config);
}

// One component at a time, each dumped into the text as it is made: the whole as one
// document held over a megabyte of nodes per thousand controllers.
std::string BridgeDeviceConfig(const Topics& topics,
                               const std::vector<ControllerConfig>& controllers,
                               const std::vector<std::string>& removed) {
  const std::string id = topics.BridgeDeviceId();
  const json bridgeOnly = json::array({{{"topic", topics.BridgeAvailability()}}});
  std::string text = "{\"cmps\":{";
  bool first = true;
  const auto add = [&](const std::string& key, const json& component) {
    if (!first) text += ',';
    first = false;
    text += Dump(json(key));
    text += ':';
    text += Dump(component);
  };
  // The bridge's own state has no availability: offline is what it must show.
  json state = BridgeComponent("binary_sensor", id + "_state", "State");
  state["device_class"] = "connectivity";
  state["entity_category"] = "diagnostic";
  state["state_topic"] = topics.BridgeAvailability();
  state["payload_on"] = "online";
  state["payload_off"] = "offline";
  add(id + "_state", state);

  json version = BridgeComponent("sensor", id + "_version", "Version");
  version["entity_category"] = "diagnostic";
  version["state_topic"] = topics.BridgeVersion();
  version["availability"] = bridgeOnly;
  add(id + "_version", version);

  json refresh = BridgeComponent("button", id + "_refresh", "Read all controllers");
  refresh["command_topic"] = topics.BridgeRefresh();
  refresh["payload_press"] = "PRESS";
  refresh["availability"] = bridgeOnly;
  add(id + "_refresh", refresh);

  for (const ControllerConfig& controller : controllers) {
    const std::size_t before = text.size();
    const std::string device = topics.DeviceId(controller.name);
    json connectivity = BridgeComponent("binary_sensor", device + "_connectivity",
                                        controller.name + " connectivity");
    connectivity["device_class"] = "connectivity";
    connectivity["entity_category"] = "diagnostic";
    connectivity["state_topic"] = topics.Availability(controller.name);
    connectivity["payload_on"] = "online";
    connectivity["payload_off"] = "offline";
    connectivity["availability"] = bridgeOnly;
    add(device + "_connectivity", connectivity);

    json roundTrip =
        BridgeComponent("sensor", device + "_round_trip", controller.name + " round trip");
    roundTrip["device_class"] = "duration";
    roundTrip["unit_of_measurement"] = "ms";
    roundTrip["state_class"] = "measurement";
    roundTrip["entity_category"] = "diagnostic";
    roundTrip["state_topic"] = topics.RoundTrip(controller.name);
    roundTrip["availability"] = bridgeOnly;
    add(device + "_round_trip", roundTrip);

    json failed = BridgeComponent("sensor", device + "_failed_exchanges",
                                  controller.name + " failed exchanges");
    failed["state_class"] = "total_increasing";
    failed["entity_category"] = "diagnostic";
    failed["state_topic"] = topics.FailedExchanges(controller.name);
    failed["availability"] = bridgeOnly;
    add(device + "_failed_exchanges", failed);
    // The first controller's share tells the size of the rest: one allocation, not a
    // doubling string that holds twice the text for a moment.
    if (&controller == &controllers.front()) {
      text.reserve(text.size() + (text.size() - before) * (controllers.size() + 1) * 11 / 10 +
                   removed.size() * 256 + 1024);
    }
  }
  for (const std::string& name : removed) {
    const std::string device = topics.DeviceId(name);
    add(device + "_connectivity", {{"platform", "binary_sensor"}});
    add(device + "_round_trip", {{"platform", "sensor"}});
    add(device + "_failed_exchanges", {{"platform", "sensor"}});
  }
  const json rest = {
      {"device",
       {{"identifiers", json::array({id})},
        {"name", "relaybridge " + topics.Identity()},
        {"model", "relaybridge"},
        {"sw_version", RelaypanelVersion()}}},
      {"origin", Origin(topics)},
      {"qos", 1},
  };
  // The other keys after the components, as the document's own order had them.
  text += "},";
  text += Dump(rest).substr(1);
  return text;
}

}  // namespace relaybridge
