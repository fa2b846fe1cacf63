#include "tools/relaybridge/Topics.h"

#include <utility>

namespace relaybridge {

namespace {

const char* EntityLevel(Entity entity) {
  return entity == Entity::Relay ? "relay" : "input";
}

const char* Component(Entity entity) {
  return entity == Entity::Relay ? "switch" : "binary_sensor";
}

// "1".."8" only: "01", "+1" or "9" are no channel.
int ParseChannel(std::string_view text) {
  if (text.size() != 1 || text[0] < '1' || text[0] > '8') return 0;
  return text[0] - '0';
}

// The rest of topic after "prefix/", or nothing when it does not start so.
std::optional<std::string_view> After(std::string_view topic, std::string_view prefix) {
  if (topic.size() <= prefix.size() + 1 || topic.substr(0, prefix.size()) != prefix ||
      topic[prefix.size()] != '/') {
    return std::nullopt;
  }
  return topic.substr(prefix.size() + 1);
}

// Splits at "/" into exactly n levels; false when there are more or fewer.
template <std::size_t N>
bool SplitLevels(std::string_view text, std::string_view (&levels)[N]) {
  std::size_t count = 0;
  while (true) {
    const std::size_t slash = text.find('/');
    if (count == N) return false;
    levels[count++] = text.substr(0, slash);
    if (slash == std::string_view::npos) break;
    text.remove_prefix(slash + 1);
  }
  return count == N;
}

}  // namespace

Topics::Topics(std::string base, std::string discoveryPrefix)
    : base_(std::move(base)), discovery_(std::move(discoveryPrefix)) {}

std::string Topics::BridgeAvailability() const {
  return base_ + "/availability";
}

std::string Topics::Availability(std::string_view controller) const {
  return base_ + "/" + std::string(controller) + "/availability";
}

std::string Topics::State(std::string_view controller, Entity entity, int channel) const {
  return base_ + "/" + std::string(controller) + "/" + EntityLevel(entity) + "/" +
         std::to_string(channel);
}

std::string Topics::Set(std::string_view controller, int channel) const {
  return State(controller, Entity::Relay, channel) + "/set";
}

std::string Topics::Status(std::string_view controller) const {
  return base_ + "/" + std::string(controller) + "/status";
}

std::string Topics::Config(Entity entity, std::string_view uniqueId) const {
  return discovery_ + "/" + Component(entity) + "/" + std::string(uniqueId) + "/config";
}

std::string Topics::SetFilter() const {
  return base_ + "/+/relay/+/set";
}

std::string Topics::ConfigFilter(Entity entity) const {
  return discovery_ + "/" + Component(entity) + "/+/config";
}

std::optional<SetTopic> Topics::ParseSet(std::string_view topic) const {
  const auto rest = After(topic, base_);
  std::string_view levels[4];
  if (!rest || !SplitLevels(*rest, levels)) return std::nullopt;
  const int channel = ParseChannel(levels[2]);
  if (levels[0].empty() || levels[1] != "relay" || channel == 0 || levels[3] != "set") {
    return std::nullopt;
  }
  return SetTopic{std::string(levels[0]), channel};
}

std::optional<StateTopic> Topics::ParseState(std::string_view topic) const {
  const auto rest = After(topic, base_);
  std::string_view levels[3];
  if (!rest || !SplitLevels(*rest, levels)) return std::nullopt;
  const int channel = ParseChannel(levels[2]);
  if (levels[0].empty() || channel == 0) return std::nullopt;
  if (levels[1] == "relay") return StateTopic{std::string(levels[0]), Entity::Relay, channel};
  if (levels[1] == "input") return StateTopic{std::string(levels[0]), Entity::Input, channel};
  return std::nullopt;
}

std::optional<std::string> Topics::ParseConfig(std::string_view topic, Entity entity) const {
  const auto rest = After(topic, discovery_ + "/" + Component(entity));
  std::string_view levels[2];
  if (!rest || !SplitLevels(*rest, levels) || levels[0].empty() || levels[1] != "config") {
    return std::nullopt;
  }
  return std::string(levels[0]);
}

std::string Topics::UniqueId(std::string_view controller, Entity entity, int channel) const {
  return DeviceId(controller) + "_" + EntityLevel(entity) + "_" + std::to_string(channel);
}

std::string Topics::DeviceId(std::string_view controller) const {
  return IdSafe(base_) + "_" + IdSafe(controller);
}

std::string TopicLevelProblem(std::string_view name) {
  if (name.empty()) return "is empty";
  for (const char c : name) {
    if (c == '/' || c == '+' || c == '#') {
      return std::string("holds '") + c + "', which MQTT topics reserve";
    }
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "holds a control character";
  }
  return {};
}

std::string TopicPrefixProblem(std::string_view text) {
  if (text.empty()) return "is empty";
  if (text.front() == '/' || text.back() == '/') return "starts or ends with '/'";
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = text.find('/', start);
    const std::string_view level = text.substr(start, slash - start);
    if (level.empty()) return "holds an empty level ('//')";
    const std::string problem = TopicLevelProblem(level);
    if (!problem.empty()) return problem;
    if (slash == std::string_view::npos) return {};
    start = slash + 1;
  }
}

std::string IdSafe(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-';
    if (!keep) c = '_';
  }
  return out;
}

}  // namespace relaybridge
