#include "tools/relaybridge/Topics.h"

#include <cstdint>
#include <utility>

#include "text/Utf8.h"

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

Topics::Topics(std::string base, std::string discoveryPrefix, std::string identity)
    : base_(std::move(base)),
      discovery_(std::move(discoveryPrefix)),
      identity_(std::move(identity)) {}

std::string Topics::BridgeAvailability() const {
  return BridgeAvailabilityOf(identity_);
}

std::string Topics::BridgeAvailabilityOf(std::string_view identity) const {
  return base_ + "/" + kBridgeLevel + "/" + std::string(identity) + "/availability";
}

std::string Topics::Claim(std::string_view controller) const {
  return base_ + "/" + std::string(controller) + "/" + kBridgeLevel;
}

std::string Topics::Inventory(std::string_view controller) const {
  return base_ + "/" + kBridgeLevel + "/" + identity_ + "/controller/" + std::string(controller);
}

std::string Topics::InventoryFilter() const {
  return base_ + "/" + kBridgeLevel + "/" + identity_ + "/controller/+";
}

std::string Topics::Sync() const {
  return base_ + "/" + kBridgeLevel + "/" + identity_ + "/sync";
}

std::string Topics::BridgeAvailabilityFilter() const {
  return base_ + "/" + kBridgeLevel + "/+/availability";
}

std::optional<std::string> Topics::ParseBridgeAvailability(std::string_view topic) const {
  const auto rest = After(topic, base_);
  std::string_view levels[3];
  if (!rest || !SplitLevels(*rest, levels) || levels[0] != kBridgeLevel || levels[1].empty() ||
      levels[2] != "availability") {
    return std::nullopt;
  }
  return std::string(levels[1]);
}

std::optional<std::string> Topics::ParseInventory(std::string_view topic) const {
  const auto rest = After(topic, base_ + "/" + kBridgeLevel + "/" + identity_ + "/controller");
  if (!rest || rest->empty() || !TopicLevelProblem(*rest).empty()) return std::nullopt;
  return std::string(*rest);
}

std::optional<std::string> Topics::ParseClaim(std::string_view topic) const {
  const auto rest = After(topic, base_);
  std::string_view levels[2];
  if (!rest || !SplitLevels(*rest, levels) || levels[0].empty() || levels[1] != kBridgeLevel) {
    return std::nullopt;
  }
  return std::string(levels[0]);
}

std::optional<std::string> Topics::ParseAvailability(std::string_view topic) const {
  const auto rest = After(topic, base_);
  std::string_view levels[2];
  if (!rest || !SplitLevels(*rest, levels) || levels[0].empty() || levels[1] != "availability") {
    return std::nullopt;
  }
  return std::string(levels[0]);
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

std::string Topics::DeviceConfig(std::string_view deviceId) const {
  return discovery_ + "/device/" + std::string(deviceId) + "/config";
}

std::string Topics::RoundTrip(std::string_view controller) const {
  return base_ + "/" + std::string(controller) + "/round_trip";
}

std::string Topics::FailedExchanges(std::string_view controller) const {
  return base_ + "/" + std::string(controller) + "/failed_exchanges";
}

std::string Topics::BridgeDeviceId() const {
  return IdSafe(base_) + "_" + kBridgeLevel + "_" + IdSafe(identity_);
}

std::string Topics::BridgeVersion() const {
  return base_ + "/" + kBridgeLevel + "/" + identity_ + "/version";
}

std::string Topics::BridgeRefresh() const {
  return base_ + "/" + kBridgeLevel + "/" + identity_ + "/refresh";
}

std::string Topics::Request(std::string_view action) const {
  return base_ + "/" + kBridgeLevel + "/" + identity_ + "/request/" + std::string(action);
}

std::string Topics::RequestFilter() const {
  return Request("+");
}

std::string Topics::Response(std::string_view action) const {
  return base_ + "/" + kBridgeLevel + "/" + identity_ + "/response/" + std::string(action);
}

std::optional<std::string> Topics::ParseRequest(std::string_view topic) const {
  const auto rest = After(topic, base_ + "/" + kBridgeLevel + "/" + identity_ + "/request");
  if (!rest || !TopicLevelProblem(*rest).empty()) return std::nullopt;
  return std::string(*rest);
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

std::string Topics::DefaultEntityId(std::string_view controller, Entity entity, int channel) const {
  // The unique id always holds "<kind>_<channel>", so the slug is never empty.
  return std::string(Component(entity)) + "." + EntitySlug(UniqueId(controller, entity, channel));
}

std::string EntitySlug(std::string_view text) {
  std::string slug;
  bool gap = false;
  for (const char c : text) {
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) {
      if (gap && !slug.empty()) slug += '_';
      slug += lower;
      gap = false;
    } else {
      gap = true;
    }
  }
  return slug;
}

std::string Utf8Problem(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0) return "holds a NUL byte";
    if (c < 0x20 || c == 0x7f) return "holds a control character";
    // U+0080 to U+009F, the other controls, are C2 80 to C2 9F (C2 only ever leads).
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c == 0xC2 && next >= 0x80 && next <= 0x9F) return "holds a control character";
  }
  if (text::FirstInvalidUtf8(text) != std::string_view::npos) return "is not valid UTF-8";
  return {};
}

std::string TopicProblem(std::string_view topic) {
  if (topic.empty()) return "is empty";
  if (topic.size() > 65535) return "is longer than the 65535 bytes MQTT allows";
  if (topic.front() == '$') return "starts with '$', which the broker keeps for itself";
  for (const char c : topic) {
    if (c == '+' || c == '#') return std::string("holds '") + c + "', which MQTT topics reserve";
  }
  return Utf8Problem(topic);
}

std::string IdentityProblem(std::string_view identity) {
  if (identity.empty()) return "is empty";
  if (identity.size() > 64) return "is longer than 64 characters";
  for (const char c : identity) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-' || c == '.';
    if (!keep) return "may hold only letters, digits, '_', '-' and '.'";
  }
  return {};
}

std::string TopicLevelProblem(std::string_view name) {
  if (name.empty()) return "is empty";
  for (const char c : name) {
    if (c == '/' || c == '+' || c == '#') {
      return std::string("holds '") + c + "', which MQTT topics reserve";
    }
  }
  return Utf8Problem(name);
}

std::string TopicPrefixProblem(std::string_view text) {
  if (text.empty()) return "is empty";
  if (text.front() == '$') return "starts with '$', which the broker keeps for itself";
  if (text.size() > 32768) return "is longer than 32768 bytes";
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
