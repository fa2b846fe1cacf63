#include "tools/relaybridge/Config.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

#include "settings/IniDocument.h"
#include "text/Ascii.h"
#include "tools/relaybridge/ConfigFiles.h"
#include "tools/relaybridge/Log.h"
#include "tools/relaybridge/Topics.h"

namespace relaybridge {

namespace {

class MqttSection {
 public:
  MqttSection(const std::string& file, const settings::IniDocument& doc) : file_(file) {
    // Like every lookup in these files, the last [mqtt] section counts.
    for (const settings::IniSectionData& section : doc.Sections()) {
      if (text::EqualsNoCase(section.name, "mqtt")) section_ = &section;
    }
  }

  [[noreturn]] void Fail(std::string_view key, const std::string& problem) const {
    throw ConfigError(file_ + ": [mqtt] " + std::string(key) + ": " + problem);
  }

  // Every line must be one of the known keys: a misspelt key would otherwise silently fall
  // back to a default (and connect somewhere else).
  void CheckKeys() const {
    static const char* const known[] = {
        "host",          "port",    "client_id", "base_topic", "discovery_prefix", "username",
        "password_file", "ca_file", "interval",  "bridge_id",  "ha_status_topic",  "discovery"};
    if (!section_) return;
    for (const std::string& line : section_->lines) {
      const std::size_t eq = line.find('=');
      if (eq == std::string::npos) {
        throw ConfigError(file_ + ": [mqtt]: the line '" + line + "' is not key=value");
      }
      const std::string_view key(line.data(), eq);
      bool found = false;
      for (const char* k : known) found = found || text::EqualsNoCase(key, k);
      if (!found) Fail(key, "unknown key");
    }
  }

  std::optional<std::string> Value(std::string_view key) const {
    return section_ ? section_->Value(key) : std::nullopt;
  }

  // A whole decimal number within [low, high].
  std::optional<int> Number(std::string_view key, int low, int high, const char* unit) const {
    const std::optional<std::string> text = Value(key);
    if (!text) return std::nullopt;
    long value = 0;
    bool ok = !text->empty() && text->size() <= 9;
    for (const char c : *text) {
      ok = ok && c >= '0' && c <= '9';
      if (ok) value = value * 10 + (c - '0');
    }
    if (!ok || value < low || value > high) {
      Fail(key, "must be a whole number of " + std::string(unit) + " from " + std::to_string(low) +
                    " to " + std::to_string(high) + ", not '" + *text + "'");
    }
    return static_cast<int>(value);
  }

  std::optional<std::string> Text(std::string_view key) const {
    std::optional<std::string> text = Value(key);
    if (text && text->empty()) Fail(key, "is empty (leave the key out for the default)");
    return text;
  }

  // Paths in the file are taken from the file's own folder, as a service's working folder
  // is rarely the configuration's.
  std::optional<std::string> Path(std::string_view key) const {
    std::optional<std::string> text = Text(key);
    if (!text) return text;
    std::filesystem::path path(*text);
    if (path.is_relative()) path = std::filesystem::path(file_).parent_path() / path;
    return path.string();
  }

 private:
  std::string file_;
  const settings::IniSectionData* section_ = nullptr;
};

MqttConfig ReadMqtt(const std::string& file, const settings::IniDocument& doc,
                    std::vector<std::string>& warnings) {
  const MqttSection section(file, doc);
  section.CheckKeys();
  MqttConfig mqtt;
  if (auto host = section.Text("host")) mqtt.host = *host;
  if (auto id = section.Text("client_id")) {
    if (id->size() > 65535) section.Fail("client_id", "is longer than MQTT allows");
    const std::string problem = Utf8Problem(*id);
    if (!problem.empty()) section.Fail("client_id", Quote(*id) + " " + problem);
    mqtt.clientId = *id;
  }
  if (auto id = section.Text("bridge_id")) {
    const std::string problem = IdentityProblem(*id);
    if (!problem.empty()) section.Fail("bridge_id", Quote(*id) + " " + problem);
    mqtt.bridgeId = *id;
  } else {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = 0;
    mqtt.bridgeId = DefaultBridgeId(host);
  }
  if (mqtt.clientId.empty()) mqtt.clientId = "relaybridge-" + mqtt.bridgeId;
  for (auto [key, target] : {std::pair<const char*, std::string*>{"base_topic", &mqtt.baseTopic},
                             {"discovery_prefix", &mqtt.discoveryPrefix},
                             {"ha_status_topic", &mqtt.haStatusTopic}}) {
    if (auto text = section.Text(key)) {
      const std::string problem = TopicPrefixProblem(*text);
      if (!problem.empty()) section.Fail(key, Quote(*text) + " " + problem);
      *target = *text;
    }
  }
  if (mqtt.haStatusTopic.empty()) mqtt.haStatusTopic = mqtt.discoveryPrefix + "/status";
  // The longest topics the bridge builds without a controller's name in them.
  const Topics topics(mqtt.baseTopic, mqtt.discoveryPrefix, mqtt.bridgeId);
  for (const std::string& topic : {topics.BridgeAvailability(), topics.Sync()}) {
    const std::string problem = TopicProblem(topic);
    if (!problem.empty())
      section.Fail("base_topic", "makes the topic " + Quote(topic) + ", which " + problem);
  }
  if (auto user = section.Text("username")) mqtt.username = *user;
  if (auto path = section.Path("password_file")) {
    if (mqtt.username.empty()) section.Fail("password_file", "needs a username as well");
    mqtt.passwordFile = *path;
    PasswordRead read = ReadPasswordFile(*path);
    if (!read.problem.empty()) section.Fail("password_file", read.problem);
    if (!read.warning.empty()) warnings.push_back(read.warning);
    mqtt.password = std::move(read.password);
  }
  if (auto ca = section.Path("ca_file")) {
    // Checked now: the TLS library would only find out at each connection attempt.
    if (const std::string problem = CaFileProblem(*ca); !problem.empty()) {
      section.Fail("ca_file", problem);
    }
    mqtt.caFile = *ca;
    mqtt.port = 8883;
  }
  if (auto port = section.Number("port", 1, 65535, "")) mqtt.port = *port;
  if (auto form = section.Text("discovery")) {
    if (text::EqualsNoCase(*form, "device")) {
      mqtt.discovery = DiscoveryForm::Device;
    } else if (text::EqualsNoCase(*form, "entity")) {
      mqtt.discovery = DiscoveryForm::Entity;
    } else {
      section.Fail("discovery", "must be 'device' (one config per controller, Home Assistant " +
                                    std::string("2024.11 and later) or 'entity' (one per ") +
                                    "entity), not " + Quote(*form));
    }
  }
  if (auto interval = section.Number("interval", 1, 86400, "seconds")) {
    mqtt.intervalMs = *interval * 1000;
  }
  return mqtt;
}

// Controller names become topic levels and parts of unique ids: both must work and stay
// apart.
void CheckControllers(const std::string& file, const std::vector<ControllerConfig>& controllers,
                      const MqttConfig& mqtt) {
  const Topics topics(mqtt.baseTopic, mqtt.discoveryPrefix, mqtt.bridgeId);
  std::map<std::string, std::string> ids;
  for (const ControllerConfig& controller : controllers) {
    const std::string section = file + ": [" + Quote(controller.name).substr(1);
    const std::string shown = section.substr(0, section.size() - 1) + "]";
    const std::string problem = TopicLevelProblem(controller.name);
    if (!problem.empty()) {
      throw ConfigError(shown + ": the name " + problem + " and cannot be an MQTT topic level");
    }
    if (text::EqualsNoCase(controller.name, kBridgeLevel)) {
      throw ConfigError(shown + ": the name '" + kBridgeLevel +
                        "' is the bridges' own topic level (<base_topic>/" + kBridgeLevel +
                        "/...); rename the controller");
    }
    // The longest topics built with the name.
    for (const std::string& topic :
         {topics.Set(controller.name, 8), topics.Inventory(controller.name),
          topics.FailedExchanges(controller.name),
          topics.Config(Entity::Input, topics.UniqueId(controller.name, Entity::Input, 8))}) {
      const std::string why = TopicProblem(topic);
      if (!why.empty()) {
        throw ConfigError(shown + ": the name makes a topic that " + why);
      }
    }
    const std::string id = topics.DeviceId(controller.name);
    const auto [it, added] = ids.emplace(id, controller.name);
    if (!added) {
      throw ConfigError(file + ": [" + controller.name + "]: the name gives the same unique id '" +
                        id + "' as [" + it->second + "]; rename one of them");
    }
  }
}

}  // namespace

BridgeConfig LoadConfig(const std::string& path) {
  // The controllers are read as relayctl reads them; the [mqtt] section is the bridge's.
  const fleet::ControllersLoad load = fleet::LoadControllers(path, true);
  if (!load.ok()) throw ConfigError(load.error);
  BridgeConfig config;
  config.file = path;
  config.mqtt = ReadMqtt(path, load.file.document, config.warnings);
  config.controllers = load.file.controllers;
  // Started with none, the bridge would remove every entity it published before.
  if (config.controllers.empty()) {
    throw ConfigError(path +
                      ": no controllers: add a section per controller ([rack1] with address=)");
  }
  CheckControllers(path, config.controllers, config.mqtt);
  return config;
}

std::string DefaultBridgeId(std::string hostName) {
  if (hostName.size() > 64) hostName.resize(64);
  for (char& c : hostName) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-' || c == '.';
    if (!keep) c = '_';
  }
  return hostName.empty() ? "relaybridge" : hostName;
}

std::string DefaultConfigPath() {
  return fleet::DefaultControllersPath();
}

}  // namespace relaybridge
