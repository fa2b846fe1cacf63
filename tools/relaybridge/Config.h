#pragma once
// relaybridge's configuration: the controllers file with its [mqtt] and [http] sections.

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
  // Off when the file has [http] and no [mqtt]; a file with neither uses the broker's
  // defaults, as it always did.
  bool enabled = true;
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

struct HttpUser {
  std::string name;
  std::string hash;  // crypt(3) form: $6$..., $y$..., ...
};

struct HttpConfig {
  bool enabled = false;               // an [http] section is there
  std::string address = "127.0.0.1";  // numeric IPv4, or IPv6 (written [::1] in listen=)
  int port = 8480;                    // 0: any free port (logged at start)
  bool loopback = true;               // address is 127.0.0.0/8 or ::1
  std::string usersFile;
  std::vector<HttpUser> users;  // from usersFile; none: no credentials asked (loopback only)
  bool anonymousRead = false;   // reads without credentials even when users are set
  bool readOnly = false;        // every write refused
  std::string certFile, keyFile;
  std::string cert, key;  // PEM, read at start; both set for HTTPS
  int timeoutS = 10;      // a connection idle this long is closed
};

struct BridgeConfig {
  std::string file;
  MqttConfig mqtt;
  HttpConfig http;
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
