#pragma once
// relaybridge's configuration: the controllers file with its [mqtt] section.

#include <stdexcept>
#include <string>
#include <vector>

#include "fleet/ControllersFile.h"

namespace relaybridge {

// One controller as relayctl's controllers file gives it (name, address, port, names).
using ControllerConfig = fleet::ControllerEntry;

// How Home Assistant's configs go out: one per controller (Home Assistant 2024.11 and
// later), or one per entity, for older Home Assistant.
enum class DiscoveryForm { Device, Entity };

struct MqttConfig {
  std::string host = "localhost";
  int port = 1883;  // 8883 when ca_file is given and port is not
  // This bridge among the others on the broker: bridge_id, else from the host name.
  std::string bridgeId;
  std::string clientId;  // client_id, else "relaybridge-<bridge id>"
  std::string baseTopic = "relaypanel";
  std::string discoveryPrefix = "homeassistant";
  // Home Assistant's birth and last will: ha_status_topic, else "<discovery_prefix>/status".
  std::string haStatusTopic;
  std::string username;
  std::string passwordFile;
  std::string password;  // read from passwordFile; never logged
  std::string caFile;
  int intervalMs = 5000;
  DiscoveryForm discovery = DiscoveryForm::Device;  // discovery=device|entity
};

struct BridgeConfig {
  std::string file;
  MqttConfig mqtt;
  std::vector<ControllerConfig> controllers;
  std::vector<std::string> warnings;  // for the log at start (a password others can read)
};

// A configuration that cannot be used. The message names the file, the section and the key.
class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads and checks the whole file; throws ConfigError.
BridgeConfig LoadConfig(const std::string& path);
// relayctl's controllers file; empty when neither XDG_CONFIG_HOME nor HOME is set.
std::string DefaultConfigPath();
// The identity a bridge without bridge_id takes: the host name with every byte but
// letters, digits, "_", "-" and "." made "_", at most 64 of them; "relaybridge" without one.
std::string DefaultBridgeId(std::string hostName);

}  // namespace relaybridge
