#pragma once
// Home Assistant MQTT discovery. Each controller is one device with 8 switches (the relays,
// device class outlet) and 8 binary sensors (the inputs), behind the bridge's own device,
// which holds the diagnostics. Two forms of the same entities, with the same unique ids:
// one config per device under <discovery>/device/ (Home Assistant 2024.11 and later), or
// one config per entity for older Home Assistant. Every config carries the origin block
// that marks the bridge that published it.

#include <string>
#include <vector>

#include "tools/relaybridge/Config.h"
#include "tools/relaybridge/Topics.h"

namespace relaybridge {

// The per-entity config (JSON) of one relay or input of the controller.
std::string DiscoveryConfig(const Topics& topics, const ControllerConfig& controller, Entity entity,
                            int channel);

// The device-based config of the controller: its 16 entities as components, each keyed by
// the object id of its per-entity topic (its unique id), as Home Assistant's migration
// between the forms asks.
std::string DeviceConfig(const Topics& topics, const ControllerConfig& controller);

// The bridge's own device: its state (its last will), version, a button that reads every
// controller now, and per controller its connectivity, last round trip and failed
// exchanges, all but the button diagnostic. The controllers named in removed are listed
// with their platform only, which is how Home Assistant is told to drop their components.
std::string BridgeDeviceConfig(const Topics& topics,
                               const std::vector<ControllerConfig>& controllers,
                               const std::vector<std::string>& removed = {});

// What Home Assistant's migration between the two forms publishes on the old topics first.
std::string MigrateDiscovery();

// The ownership mark in every config this bridge publishes: the origin block's name,
// "relaybridge@<identity>".
std::string OriginName(const Topics& topics);

// relaypanel's version, as the device blocks and the origin give it.
const char* RelaypanelVersion();

// The controller's own web page, with its web port when that is not 80.
std::string ConfigurationUrl(const ControllerConfig& controller);

}  // namespace relaybridge
