#pragma once
// Home Assistant MQTT discovery: one device per controller with 8 switches (the relays)
// and 8 binary sensors (the inputs), each marked with the bridge that published it.

#include <optional>
#include <string>
#include <string_view>

#include "tools/relaybridge/Config.h"
#include "tools/relaybridge/Topics.h"

namespace relaybridge {

// The retained config payload (JSON) of one relay or input of the controller.
std::string DiscoveryConfig(const Topics& topics, const ControllerConfig& controller, Entity entity,
                            int channel);

// The ownership mark in every config this bridge publishes: the origin block's name,
// "relaybridge@<identity>".
std::string OriginName(const Topics& topics);

}  // namespace relaybridge
