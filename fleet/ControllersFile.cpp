#include "fleet/ControllersFile.h"

#include <cstdlib>
#include <unordered_map>

#include "settings/IniFileIO.h"
#include "settings/IniU.h"
#include "text/Ascii.h"
#include "text/Utf8.h"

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

// The key's channel for "<prefix>1" .. "<prefix>8"; 0 for any other key.
int NumberedKeyChannel(std::string_view key, std::string_view prefix) {
  if (key.size() != prefix.size() + 1 || !text::EqualsNoCase(key.substr(0, prefix.size()), prefix))
    return 0;
  const char digit = key[prefix.size()];
  if (digit < '1' || digit > '8') return 0;
  return digit - '0';
}

// Reads one controller's section; returns what is wrong with it, or nothing.
std::string ReadController(const settings::IniSectionData& section, ControllerEntry& entry) {
  const std::string& name = section.name;
  const std::string where = "[" + name + "]";
  if (text::EqualsNoCase(name, "all"))
    return where + ": the name 'all' stands for every controller";
  if (name.empty() || HasSpaceOrComma(name) || name.find(':') != std::string::npos) {
    return where + ": a controller's name cannot be empty or hold spaces, ',' or ':'";
  }
  entry.name = name;
  for (const std::string& line : section.lines) {
    const std::size_t eq = line.find('=');
    const std::string key = std::string(text::Trim(std::string_view(line).substr(0, eq)));
    if (eq == std::string::npos) return where + ": '" + line + "' is not key=value";
    if (!text::EqualsNoCase(key, "address") && !text::EqualsNoCase(key, "port") &&
        !text::EqualsNoCase(key, "web_port") && NumberedKeyChannel(key, "name") == 0 &&
        NumberedKeyChannel(key, "input") == 0) {
      return where + ": unknown key '" + key +
             "' (address, port, web_port, name1 to name8, input1 to input8)";
    }
  }
  entry.address = section.Value("address").value_or("");
  if (entry.address.empty()) return where + ": no address=";
  if (entry.address.find(':') != std::string::npos) {
    const bool ipv6 = entry.address.find(':') != entry.address.rfind(':');
    return where + ": address=" + entry.address +
           (ipv6 ? ": IPv6 is not supported" : ": give the port as port=, not host:port");
  }
  if (const std::optional<std::string> port = section.Value("port")) {
    const std::optional<std::uint16_t> value = ParsePort(*port);
    if (!value) return where + ": bad port '" + *port + "' (1 to 65535)";
    entry.port = *value;
  }
  if (const std::optional<std::string> port = section.Value("web_port")) {
    const std::optional<std::uint16_t> value = ParsePort(*port);
    if (!value) return where + ": bad web_port '" + *port + "' (1 to 65535)";
    entry.webPort = *value;
  }
  for (int channel = 1; channel <= 8; ++channel) {
    const std::string key = "name" + std::to_string(channel);
    const std::string value = section.Value(key).value_or("");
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
  // Input names only label entities, so any text will do.
  for (int channel = 1; channel <= 8; ++channel) {
    entry.inputNames[static_cast<std::size_t>(channel - 1)] =
        section.Value("input" + std::to_string(channel)).value_or("");
  }
  return {};
}

// The section has the key every controller has (address=).
bool HasAddress(const settings::IniSectionData& section) {
  for (const std::string& line : section.lines) {
    const std::string_view key = text::Trim(std::string_view(line).substr(0, line.find('=')));
    if (text::EqualsNoCase(key, "address")) return true;
  }
  return false;
}

// The file must be text: a NUL would end what the settings parser reads (and silently drop
// every section after it), and bytes that are not UTF-8 cannot become topics or names.
// Lines are counted as the parser splits them: CR LF, a CR alone or an LF alone.
std::string BytesProblem(std::string_view bytes) {
  const std::size_t nul = bytes.find('\0');
  const std::size_t invalid = text::FirstInvalidUtf8(bytes.substr(0, nul));
  const std::size_t bad = invalid != std::string_view::npos ? invalid : nul;
  if (bad == std::string_view::npos) return {};
  std::size_t line = 1;
  for (std::size_t i = 0; i < bad; ++i) {
    if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')))
      ++line;
  }
  return "line " + std::to_string(line) +
         (bad == nul ? ": a NUL byte; the file must be text"
                     : ": bytes that are not UTF-8; the file must be UTF-8 text");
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
  const auto it = index.find(text::FoldNoCase(name));
  return it == index.end() ? nullptr : &controllers[it->second];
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
  // A byte order mark, as some Windows editors write: not part of the first line.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (const std::string problem = BytesProblem(bytes); !problem.empty()) {
    load.error = path + ": " + problem;
    return load;
  }
  load.file.document = settings::IniDocument::Parse(bytes);
  // One section per name: two headers that differ only in letter case would otherwise
  // merge (or hide one another) without a word.
  const std::vector<settings::IniSectionData>& sections = load.file.document.Sections();
  std::unordered_map<std::string, const settings::IniSectionData*> byName;
  byName.reserve(sections.size());
  load.file.index.reserve(sections.size());
  load.file.controllers.reserve(sections.size());
  for (const settings::IniSectionData& section : sections) {
    const auto [it, added] = byName.emplace(text::FoldNoCase(section.name), &section);
    if (!added) {
      load.error = path + ": line " + std::to_string(section.line) + ": [" + section.name +
                   "] repeats [" + it->second->name + "] of line " +
                   std::to_string(it->second->line) +
                   " (section names ignore letter case); merge the two or rename one";
      return load;
    }
  }
  for (const settings::IniSectionData& section : sections) {
    const bool mqtt = text::EqualsNoCase(section.name, kMqttSection);
    if (mqtt || text::EqualsNoCase(section.name, kHttpSection)) {
      // Either could be taken for a controller's name: say so rather than drop the
      // controller.
      if (HasAddress(section)) {
        load.error = path + ": line " + std::to_string(section.line) + ": [" + section.name +
                     "] is relaybridge's " + (mqtt ? "MQTT" : "HTTP") + " section, so '" +
                     std::string(mqtt ? kMqttSection : kHttpSection) +
                     "' cannot name a controller (it has address=); rename the controller";
        return load;
      }
      continue;
    }
    ControllerEntry entry;
    const std::string problem = ReadController(section, entry);
    if (!problem.empty()) {
      load.error = path + ": " + problem;
      return load;
    }
    load.file.index.emplace(text::FoldNoCase(entry.name), load.file.controllers.size());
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
    // The settings layer words its errors for the window; the tools give the system's reason.
    load.error = "cannot read the controllers file " + path + ": " + e.reason();
    return load;
  }
  if (!bytes) {
    if (mustExist) load.error = "no controllers file " + path;
    return load;
  }
  return ParseControllers(*bytes, path);
}

}  // namespace fleet
