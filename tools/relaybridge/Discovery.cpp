#include "tools/relaybridge/Discovery.h"

#include <nlohmann/json.hpp>

namespace relaybridge {

namespace {

// The controller's own web page, which the window's Web Control button opens too.
std::string ConfigurationUrl(const ControllerConfig& controller) {
  return "http://" + controller.address + "/";
}

}  // namespace

std::string OriginName(const Topics& topics) {
  return "relaybridge@" + topics.Identity();
}

std::string DiscoveryConfig(const Topics& topics, const ControllerConfig& controller, Entity entity,
                            int channel) {
  using nlohmann::json;
  const std::string& label = controller.channelNames[static_cast<std::size_t>(channel - 1)];
  json config = {
      {"unique_id", topics.UniqueId(controller.name, entity, channel)},
      {"state_topic", topics.State(controller.name, entity, channel)},
      {"payload_on", "ON"},
      {"payload_off", "OFF"},
      {"availability", json::array({{{"topic", topics.BridgeAvailability()}},
                                    {{"topic", topics.Availability(controller.name)}}})},
      {"availability_mode", "all"},
      {"payload_available", "online"},
      {"payload_not_available", "offline"},
      {"qos", 1},
      // Which bridge published it (Home Assistant's origin block).
      {"origin", {{"name", OriginName(topics)}}},
      {"device",
       {{"identifiers", json::array({topics.DeviceId(controller.name)})},
        {"name", controller.name},
        {"model", "DU Rorez 9212"},
        {"configuration_url", ConfigurationUrl(controller)}}},
  };
  if (entity == Entity::Relay) {
    config["name"] = label.empty() ? "Relay " + std::to_string(channel) : label;
    config["command_topic"] = topics.Set(controller.name, channel);
    config["state_on"] = "ON";
    config["state_off"] = "OFF";
    // The state is what the controller read back, never what was asked for.
    config["optimistic"] = false;
  } else {
    config["name"] = "Input " + std::to_string(channel);
  }
  // Names and addresses are bytes from the file: keep invalid UTF-8 from stopping the dump.
  return config.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace relaybridge
