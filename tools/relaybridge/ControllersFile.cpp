// STAND-IN until relayctl's controllers-file parser lands: replaced by a call to it.
#include "tools/relaybridge/ControllersFile.h"

#include <cstdlib>

#include "settings/IniDocument.h"

namespace relaybridge {

std::vector<ControllerConfig> ReadControllers(const std::string& file, const std::string& bytes) {
  const settings::IniDocument doc = settings::IniDocument::Parse(bytes);
  std::vector<ControllerConfig> controllers;
  for (const settings::IniSectionData& section : doc.Sections()) {
    if (section.name == "mqtt" || section.name == "MQTT") continue;
    ControllerConfig c;
    c.name = section.name;
    c.address = doc.ReadValue(section.name, "address").value_or("");
    if (c.address.empty()) throw ConfigError(file + ": [" + c.name + "] address: missing");
    c.port = settings::ParseIniInteger(doc.ReadValue(section.name, "port").value_or("7070"), 7070);
    for (int i = 0; i < 8; ++i) {
      c.channelNames[static_cast<std::size_t>(i)] =
          doc.ReadValue(section.name, "name" + std::to_string(i + 1)).value_or("");
    }
    controllers.push_back(c);
  }
  return controllers;
}

std::string DefaultConfigPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  const std::string base = xdg && *xdg ? xdg : std::string(home ? home : ".") + "/.config";
  return base + "/relayctl/controllers.ini";
}

}  // namespace relaybridge
