#include "fleet/ControllersFile.h"

#include <cstdlib>

#include "settings/IniFileIO.h"
#include "settings/IniU.h"
#include "text/Ascii.h"

namespace fleet {

namespace {

bool HasSpaceOrComma(std::string_view text) {
  for (char c : text) {
    if (c == ',' || text::IsBlank(c)) return true;
  }
  return false;
}

// A channel name must never read as a channel list: not "all", not only digits and dashes.
bool LooksLikeChannels(std::string_view name) {
  if (text::EqualsNoCase(name, "all")) return true;
  return name.find_first_not_of("0123456789-") == std::string_view::npos;
}

std::optional<std::uint16_t> ParsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// The key's channel for "name1" .. "name8"; 0 for any other key.
int NameKeyChannel(std::string_view key) {
  if (key.size() != 5 || !text::EqualsNoCase(key.substr(0, 4), "name")) return 0;
  if (key[4] < '1' || key[4] > '8') return 0;
  return key[4] - '0';
}

// Reads one controller's section; returns what is wrong with it, or nothing.
std::string ReadController(const settings::IniDocument& document, const std::string& name,
                           ControllerEntry& entry) {
  const std::string where = "[" + name + "]";
  if (text::EqualsNoCase(name, "all"))
    return where + ": the name 'all' stands for every controller";
  if (name.empty() || HasSpaceOrComma(name) || name.find(':') != std::string::npos) {
    return where + ": a controller's name cannot be empty or hold spaces, ',' or ':'";
  }
  entry.name = name;
  // Every key of the section the document would read (the last section of this name).
  const settings::IniSectionData* section = nullptr;
  for (const settings::IniSectionData& s : document.Sections()) {
    if (text::EqualsNoCase(s.name, name)) section = &s;
  }
  for (const std::string& line : section->lines) {
    const std::size_t eq = line.find('=');
    const std::string key = std::string(text::Trim(std::string_view(line).substr(0, eq)));
    if (eq == std::string::npos) return where + ": '" + line + "' is not key=value";
    if (!text::EqualsNoCase(key, "address") && !text::EqualsNoCase(key, "port") &&
        NameKeyChannel(key) == 0) {
      return where + ": unknown key '" + key + "' (address, port, name1 to name8)";
    }
  }
  entry.address = std::string(text::Trim(document.ReadValue(name, "address").value_or("")));
  if (entry.address.empty()) return where + ": no address=";
  if (entry.address.find(':') != std::string::npos) {
    const bool ipv6 = entry.address.find(':') != entry.address.rfind(':');
    return where + ": address=" + entry.address +
           (ipv6 ? ": IPv6 is not supported" : ": give the port as port=, not host:port");
  }
  if (const std::optional<std::string> port = document.ReadValue(name, "port")) {
    const std::optional<std::uint16_t> value = ParsePort(std::string(text::Trim(*port)));
    if (!value) return where + ": bad port '" + std::string(text::Trim(*port)) + "' (1 to 65535)";
    entry.port = *value;
  }
  for (int channel = 1; channel <= 8; ++channel) {
    const std::string key = "name" + std::to_string(channel);
    const std::string value = std::string(text::Trim(document.ReadValue(name, key).value_or("")));
    if (value.empty()) continue;
    if (HasSpaceOrComma(value) || LooksLikeChannels(value)) {
      return where + ": " + key + "=" + value +
             ": a channel name cannot be 'all', only digits and dashes, or hold spaces or ','";
    }
    if (const std::optional<int> other = entry.ChannelNamed(value)) {
      return where + ": channels " + std::to_string(*other) + " and " + std::to_string(channel) +
             " are both named '" + value + "'";
    }
    entry.channelNames[static_cast<std::size_t>(channel - 1)] = value;
  }
  return {};
}

}  // namespace

std::optional<int> ControllerEntry::ChannelNamed(std::string_view wanted) const {
  for (std::size_t i = 0; i < channelNames.size(); ++i) {
    if (!channelNames[i].empty() && text::EqualsNoCase(channelNames[i], wanted)) {
      return static_cast<int>(i) + 1;
    }
  }
  return std::nullopt;
}

const ControllerEntry* ControllersFile::Find(std::string_view name) const {
  for (const ControllerEntry& entry : controllers) {
    if (text::EqualsNoCase(entry.name, name)) return &entry;
  }
  return nullptr;
}

std::string DefaultControllersPath() {
  const auto env = [](const char* name) -> std::string {
    const char* value = std::getenv(name);
    return value ? value : "";
  };
  if (const std::string xdg = env("XDG_CONFIG_HOME"); !xdg.empty()) {
    return xdg + "/relayctl/controllers.ini";
  }
  if (const std::string home = env("HOME"); !home.empty()) {
    return home + "/.config/relayctl/controllers.ini";
  }
  if (const std::string appData = env("APPDATA"); !appData.empty()) {
    return appData + "\\relayctl\\controllers.ini";
  }
  return {};
}

ControllersLoad ParseControllers(std::string_view bytes, const std::string& path) {
  ControllersLoad load;
  load.file.path = path;
  load.file.found = true;
  load.file.document = settings::IniDocument::Parse(bytes);
  std::vector<std::string> names;
  for (const settings::IniSectionData& section : load.file.document.Sections()) {
    if (text::EqualsNoCase(section.name, kMqttSection)) continue;
    bool seen = false;
    for (const std::string& name : names) seen = seen || text::EqualsNoCase(name, section.name);
    if (!seen) names.push_back(section.name);
  }
  for (const std::string& name : names) {
    ControllerEntry entry;
    const std::string problem = ReadController(load.file.document, name, entry);
    if (!problem.empty()) {
      load.error = path + ": " + problem;
      return load;
    }
    load.file.controllers.push_back(std::move(entry));
  }
  return load;
}

ControllersLoad LoadControllers(const std::string& path, bool mustExist) {
  ControllersLoad load;
  load.file.path = path;
  if (path.empty()) {
    if (mustExist) load.error = "no controllers file: set XDG_CONFIG_HOME or HOME";
    return load;
  }
  std::optional<std::string> bytes;
  try {
    bytes = settings::LoadFileBytes(path);
  } catch (const settings::SettingsFileError& e) {
    load.error = "cannot read the controllers file " + path + ": " + e.what();
    return load;
  }
  if (!bytes) {
    if (mustExist) load.error = "no controllers file " + path;
    return load;
  }
  return ParseControllers(*bytes, path);
}

}  // namespace fleet
