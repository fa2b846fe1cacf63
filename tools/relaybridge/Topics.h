#pragma once
// The topics contract: every topic the bridge publishes or listens to is built here, from
// the configuration only (never from a payload).
//   <base>/bridge/<identity>/availability   this bridge: online / offline (its last will)
//   <base>/bridge/<identity>/controller/<controller>
//                                           retained "1" per controller it publishes: what
//                                           it cleans up when one leaves its configuration
//   <base>/bridge/<identity>/sync           its own markers (not retained)
//   <base>/bridge/<identity>/version        retained: relaypanel's version
//   <base>/bridge/<identity>/refresh        PRESS: read every controller now
//   <base>/bridge/<identity>/request/<action>, .../response/<action>
//                                           the JSON request/response API
//   <base>/<controller>/bridge              retained claim: the identity of the bridge that
//                                           serves the controller
//   <base>/<controller>/availability        online / offline
//   <base>/<controller>/relay/<1..8>        retained ON / OFF, as read back
//   <base>/<controller>/relay/<1..8>/set    commands: ON, OFF, TOGGLE
//   <base>/<controller>/input/<1..8>        retained ON / OFF, ON = input active
//   <base>/<controller>/status              one text per failed command (not retained)
//   <base>/<controller>/round_trip          retained: the last exchange's round trip, ms
//   <base>/<controller>/failed_exchanges    retained: failed exchanges since the start
//   <discovery>/device/<device id>/config   one per controller and one for the bridge
//   <discovery>/switch/<unique id>/config, <discovery>/binary_sensor/<unique id>/config
//                                           the same entities one config each (discovery=entity)

#include <optional>
#include <string>
#include <string_view>

namespace relaybridge {

enum class Entity { Relay, Input };

struct SetTopic {
  std::string controller;
  int channel = 0;  // 1..8
};

struct StateTopic {
  std::string controller;
  Entity entity = Entity::Relay;
  int channel = 0;
};

class Topics {
 public:
  Topics(std::string base, std::string discoveryPrefix, std::string identity = "relaybridge");

  // This bridge's availability (its last will); any bridge's with another identity.
  std::string BridgeAvailability() const;
  std::string BridgeAvailabilityOf(std::string_view identity) const;
  std::string Claim(std::string_view controller) const;
  std::string Inventory(std::string_view controller) const;
  std::string InventoryFilter() const;
  std::string Sync() const;
  // The identity of a bridge availability topic, or nothing.
  std::optional<std::string> ParseBridgeAvailability(std::string_view topic) const;
  // The controller of one of this bridge's inventory topics, or nothing.
  std::optional<std::string> ParseInventory(std::string_view topic) const;
  // The controller of a claim topic, or nothing.
  std::optional<std::string> ParseClaim(std::string_view topic) const;
  std::optional<std::string> ParseAvailability(std::string_view topic) const;

  std::string Availability(std::string_view controller) const;
  std::string State(std::string_view controller, Entity entity, int channel) const;
  std::string Set(std::string_view controller, int channel) const;
  std::string Status(std::string_view controller) const;
  std::string Config(Entity entity, std::string_view uniqueId) const;
  // The device-based discovery topic of a controller's or the bridge's device id.
  std::string DeviceConfig(std::string_view deviceId) const;
  std::string RoundTrip(std::string_view controller) const;
  std::string FailedExchanges(std::string_view controller) const;

  std::string BridgeDeviceId() const;
  std::string BridgeVersion() const;
  std::string BridgeRefresh() const;
  std::string Request(std::string_view action) const;
  std::string RequestFilter() const;
  std::string Response(std::string_view action) const;
  // The action of one of this bridge's request topics, or nothing.
  std::optional<std::string> ParseRequest(std::string_view topic) const;

  // Subscription: every bridge's availability under the base topic.
  std::string BridgeAvailabilityFilter() const;

  // The controller and channel of a command topic, or nothing for any other topic.
  std::optional<SetTopic> ParseSet(std::string_view topic) const;
  // The controller, kind and channel of a state topic, or nothing.
  std::optional<StateTopic> ParseState(std::string_view topic) const;
  // The unique id of a config topic of that kind, or nothing.
  std::optional<std::string> ParseConfig(std::string_view topic, Entity entity) const;

  // Stable ids from the base topic and the controller's name, safe as a topic level.
  std::string UniqueId(std::string_view controller, Entity entity, int channel) const;
  std::string DeviceId(std::string_view controller) const;
  // The entity id Home Assistant is asked to give a new entity ("switch.relaypanel_rack1_
  // relay_3"): built from the ids, never from a friendly name, so a rename keeps it.
  std::string DefaultEntityId(std::string_view controller, Entity entity, int channel) const;

  const std::string& Base() const { return base_; }
  const std::string& Identity() const { return identity_; }

 private:
  std::string base_;
  std::string discovery_;
  std::string identity_;
};

// The topic level under <base> that holds the bridges' own topics; no controller has it.
inline constexpr const char* kBridgeLevel = "bridge";

// Why this is no topic to publish to (MQTT 5, section 4.7, and the broker's "$" topics):
// empty, longer than 65535 bytes, not UTF-8, a NUL, "+" or "#", a leading "$"; empty when
// it is fine.
std::string TopicProblem(std::string_view topic);
// Why these bytes are no UTF-8 text MQTT can carry (invalid, NUL, other controls); empty
// when they are.
std::string Utf8Problem(std::string_view text);
// Why this cannot be a bridge identity; empty when it can.
std::string IdentityProblem(std::string_view identity);

// Why this text cannot be a topic prefix (wildcards, empty levels, ...); empty when it can.
std::string TopicPrefixProblem(std::string_view text);
// Why this name cannot be one topic level; empty when it can.
std::string TopicLevelProblem(std::string_view name);
// The text with every byte outside [A-Za-z0-9_-] turned into "_".
std::string IdSafe(std::string_view text);
// The text as the object part of a Home Assistant entity id: lower-case ASCII letters,
// digits and single "_" between them; empty when nothing of it is left.
std::string EntitySlug(std::string_view text);

}  // namespace relaybridge
