#include "tools/relaybridge/Config.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <initializer_list>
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

// One of the bridge's own sections ([mqtt], [http]); the controllers file skips them.
class Section {
 public:
  Section(const std::string& file, const settings::IniDocument& doc, std::string_view name)
      : file_(file), name_(name) {
    // Like every lookup in these files, the last section of the name counts.
    for (const settings::IniSectionData& section : doc.Sections()) {
      if (text::EqualsNoCase(section.name, name)) section_ = &section;
    }
  }

  bool Present() const { return section_ != nullptr; }

  [[noreturn]] void Fail(std::string_view key, const std::string& problem) const {
    throw ConfigError(file_ + ": [" + name_ + "] " + std::string(key) + ": " + problem);
  }

  // Every line must be one of the known keys: a misspelt key would otherwise silently fall
  // back to a default (and connect somewhere else, or listen unprotected).
  void CheckKeys(std::initializer_list<const char*> known) const {
    if (!section_) return;
    for (const std::string& line : section_->lines) {
      const std::size_t eq = line.find('=');
      if (eq == std::string::npos) {
        throw ConfigError(file_ + ": [" + name_ + "]: the line '" + line + "' is not key=value");
      }
      const std::string_view key(line.data(), eq);
      bool found = false;
      for (const char* k : known) found = found || text::EqualsNoCase(key, k);
      if (!found) Fail(key, "unknown key");
    }
  }

  // 0 or 1.
  std::optional<bool> Flag(std::string_view key) const {
    const std::optional<std::string> text = Value(key);
    if (!text) return std::nullopt;
    if (*text != "0" && *text != "1") Fail(key, "must be 0 or 1, not '" + *text + "'");
    return *text == "1";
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
  std::string name_;
  const settings::IniSectionData* section_ = nullptr;
};

MqttConfig ReadMqtt(const std::string& file, const settings::IniDocument& doc,
                    std::vector<std::string>& warnings) {
  const Section section(file, doc, "mqtt");
  section.CheckKeys({"host", "port", "client_id", "base_topic", "discovery_prefix", "username",
                     "password_file", "ca_file", "interval", "bridge_id", "ha_status_topic",
                     "discovery"});
  MqttConfig mqtt;
  mqtt.enabled = section.Present() || !Section(file, doc, "http").Present();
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

// listen=ADDRESS:PORT, the address numeric: IPv4, or IPv6 in brackets.
void ReadListen(const Section& section, HttpConfig& http) {
  const std::optional<std::string> listen = section.Text("listen");
  if (!listen) return;
  const std::string usage =
      "must be ADDRESS:PORT with a numeric IPv4 address or an IPv6 one in "
      "brackets (127.0.0.1:8480, [::1]:8480), not '" +
      *listen + "'";
  const std::size_t colon = listen->rfind(':');
  if (colon == std::string::npos) section.Fail("listen", usage);
  std::string address = listen->substr(0, colon);
  const std::string port = listen->substr(colon + 1);
  const bool v6 = address.size() > 2 && address.front() == '[' && address.back() == ']';
  if (v6) address = address.substr(1, address.size() - 2);
  unsigned char bytes[16];
  if (::inet_pton(v6 ? AF_INET6 : AF_INET, address.c_str(), bytes) != 1) {
    section.Fail("listen", usage);
  }
  long value = -1;
  if (!port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == port.npos) {
    value = std::stol(port);
  }
  if (value < 0 || value > 65535) section.Fail("listen", usage);
  http.address = address;
  http.port = static_cast<int>(value);
  static const unsigned char v6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  http.loopback = v6 ? std::memcmp(bytes, v6Loopback, 16) == 0 : bytes[0] == 127;
}

HttpConfig ReadHttp(const std::string& file, const settings::IniDocument& doc,
                    std::vector<std::string>& warnings, MqttConfig& mqtt) {
  const Section section(file, doc, "http");
  section.CheckKeys({"listen", "users_file", "anonymous_read", "read_only", "cert_file", "key_file",
                     "timeout", "interval"});
  HttpConfig http;
  http.enabled = section.Present();
  if (!http.enabled) return http;
  // One poll round serves every front end: a bridge without a broker sets it here.
  if (auto interval = section.Number("interval", 1, 86400, "seconds")) {
    if (Section(file, doc, "mqtt").Value("interval")) {
      section.Fail("interval",
                   "is set in [mqtt] as well: the bridge polls at one interval; "
                   "keep one of the two");
    }
    mqtt.intervalMs = *interval * 1000;
  }
  ReadListen(section, http);
  if (auto path = section.Path("users_file")) {
    http.usersFile = *path;
    UsersRead read = ReadUsersFile(*path);
    if (!read.problem.empty()) section.Fail("users_file", read.problem);
    if (!read.warning.empty()) warnings.push_back(read.warning);
    for (auto& [name, hash] : read.users) http.users.push_back({name, hash});
  }
  if (auto flag = section.Flag("anonymous_read")) http.anonymousRead = *flag;
  if (auto flag = section.Flag("read_only")) http.readOnly = *flag;
  const std::optional<std::string> cert = section.Path("cert_file");
  const std::optional<std::string> key = section.Path("key_file");
  if (cert.has_value() != key.has_value()) {
    section.Fail(cert ? "key_file" : "cert_file", "HTTPS needs both cert_file and key_file");
  }
  if (cert) {
    TlsRead read = ReadTlsFiles(*cert, *key);
    if (!read.problem.empty())
      section.Fail(read.certProblem ? "cert_file" : "key_file", read.problem);
    if (!read.warning.empty()) warnings.push_back(read.warning);
    http.certFile = *cert;
    http.keyFile = *key;
    http.cert = std::move(read.cert);
    http.key = std::move(read.key);
  }
  if (auto timeout = section.Number("timeout", 1, 3600, "seconds")) http.timeoutS = *timeout;
  const std::string where = http.address + ":" + std::to_string(http.port);
  if (!http.loopback && http.users.empty()) {
    section.Fail("listen", where +
                               " is reachable from other machines: give users_file as well "
                               "(anyone who reaches it could switch the relays)");
  }
  if (!http.loopback && http.cert.empty()) {
    warnings.push_back("warning: [http] listens on " + where +
                       " without HTTPS: passwords cross the network in clear (give cert_file "
                       "and key_file, unless a reverse proxy on this machine does TLS)");
  }
  return http;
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
  config.http = ReadHttp(path, load.file.document, config.warnings, config.mqtt);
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
