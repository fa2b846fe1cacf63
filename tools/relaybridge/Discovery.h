#pragma once
// Home Assistant MQTT discovery: one device per controller with 8 switches (the relays)
// and 8 binary sensors (the inputs), and how to tell our own retained configs from others'.

#include <optional>
#include <string>
#include <string_view>

#include "tools/relaybridge/Config.h"
#include "tools/relaybridge/Topics.h"

namespace relaybridge {

// The retained config payload (JSON) of one relay or input of the controller.
std::string DiscoveryConfig(const Topics& topics, const ControllerConfig& controller, Entity entity,
                            int channel);

// A config seen under the discovery prefix belongs to this bridge when its payload's state
// topic is one of our state topics and the topic's id is the one we would give that state.
// Returns that state topic's parts then; nothing for anyone else's (or an empty payload).
std::optional<StateTopic> OwnState(const Topics& topics, Entity entity, std::string_view topic,
                                   std::string_view payload);

}  // namespace relaybridge
