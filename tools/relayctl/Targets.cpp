#include "tools/relayctl/Targets.h"

#include <map>

#include "device/UdpLink.h"
#include "text/Ascii.h"
#include "tools/relayctl/Channels.h"
#include "tools/relayctl/Format.h"

namespace relayctl {

namespace {

std::string Dotted(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// "host" or "host:port"; IPv6 text is refused with a message that says so.
std::string SplitHostPort(const std::string& text, int defaultPort, fleet::Endpoint& where) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) {
    where = {text, static_cast<std::uint16_t>(defaultPort)};
    return {};
  }
  if (text.find(':', colon + 1) != std::string::npos || text.front() == '[') {
    return "'" + text + "': IPv6 is not supported (give an IPv4 address or a host name)";
  }
  const std::optional<int> port = ParsePort(text.substr(colon + 1));
  if (colon == 0 || !port) {
    return "'" + text + "': use HOST:PORT with a port 1 to 65535";
  }
  where = {text.substr(0, colon), static_cast<std::uint16_t>(*port)};
  return {};
}

}  // namespace

std::string Target::Where() const {
  const std::string endpoint = where.host + ":" + std::to_string(where.port);
  return entry ? label + " (" + endpoint + ")" : endpoint;
}

std::string TargetFields(const Target& target) {
  return "\"address\":" + JsonString(target.address.empty() ? target.where.host : target.address) +
         ",\"port\":" + std::to_string(target.where.port);
}

TargetList ResolveTargets(const Options& options, const fleet::ControllersFile& controllers,
                          int defaultPort) {
  TargetList list;
  const auto addEntry = [&](const fleet::ControllerEntry& entry) {
    Target target;
    target.label = entry.name;
    target.where = entry.Where();
    target.entry = &entry;
    list.targets.push_back(target);
  };
  for (const std::string& host : options.hosts) {
    // The keyword compares as names do: without regard to letter case.
    if (text::EqualsNoCase(host, "all")) {
      if (controllers.controllers.empty()) {
        list.error = "-H all: no controllers configured" +
                     (controllers.path.empty() ? std::string() : " in " + controllers.path);
        return list;
      }
      for (const fleet::ControllerEntry& entry : controllers.controllers) addEntry(entry);
      continue;
    }
    if (const fleet::ControllerEntry* entry = controllers.Find(host)) {
      addEntry(*entry);
      continue;
    }
    Target target;
    target.label = host;
    list.error = SplitHostPort(host, defaultPort, target.where);
    if (!list.error.empty()) return list;
    list.targets.push_back(target);
  }
  // Channel words: the same for every controller, unless they use channel names.
  for (Target& target : list.targets) {
    target.channels = options.channels;
    if (!options.channelNames) continue;
    const ChannelList channels = ParseChannelList(options.channelWords, target.entry);
    if (!channels.ok()) {
      list.error = options.command + " on " + target.label + ": " + channels.error;
      return list;
    }
    if (options.command == "get" && ChannelsOf(channels.mask).size() != 1) {
      list.error = "get takes exactly one channel (1 to 8, or its name)";
      return list;
    }
    target.channels = channels.mask;
  }
  return list;
}

void LookUpAddresses(std::vector<Target>& targets) {
  std::map<std::string, std::pair<std::string, std::string>> seen;  // host: address, error
  for (Target& target : targets) {
    auto found = seen.find(target.where.host);
    if (found == seen.end()) {
      std::pair<std::string, std::string> result;
      try {
        result.first = Dotted(device::ResolveIPv4(target.where.host));
      } catch (const device::LinkError& e) {
        result.second = e.what();
      }
      found = seen.emplace(target.where.host, result).first;
    }
    target.address = found->second.first;
    target.lookupError = found->second.second;
  }
}

}  // namespace relayctl
