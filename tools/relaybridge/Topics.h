#pragma once
// The topics contract: every topic the bridge publishes or listens to is built here.
//   <base>/availability                     the bridge: online / offline (its last will)
//   <base>/<controller>/availability        online / offline
//   <base>/<controller>/relay/<1..8>        retained ON / OFF, as read back
//   <base>/<controller>/relay/<1..8>/set    commands: ON, OFF, TOGGLE
//   <base>/<controller>/input/<1..8>        retained ON / OFF, ON = input active
//   <base>/<controller>/status              one text per failed command (not retained)
//   <discovery>/switch/<unique id>/config, <discovery>/binary_sensor/<unique id>/config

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
  Topics(std::string base, std::string discoveryPrefix);

  std::string BridgeAvailability() const;
  std::string Availability(std::string_view controller) const;
  std::string State(std::string_view controller, Entity entity, int channel) const;
  std::string Set(std::string_view controller, int channel) const;
  std::string Status(std::string_view controller) const;
  std::string Config(Entity entity, std::string_view uniqueId) const;

  // Subscriptions: every relay's command topic; every config under the discovery prefix
  // of the entity's kind.
  std::string SetFilter() const;
  std::string ConfigFilter(Entity entity) const;

  // The controller and channel of a command topic, or nothing for any other topic.
  std::optional<SetTopic> ParseSet(std::string_view topic) const;
  // The controller, kind and channel of a state topic, or nothing.
  std::optional<StateTopic> ParseState(std::string_view topic) const;
  // The unique id of a config topic of that kind, or nothing.
  std::optional<std::string> ParseConfig(std::string_view topic, Entity entity) const;

  // Stable ids from the base topic and the controller's name, safe as a topic level.
  std::string UniqueId(std::string_view controller, Entity entity, int channel) const;
  std::string DeviceId(std::string_view controller) const;

  const std::string& Base() const { return base_; }

 private:
  std::string base_;
  std::string discovery_;
};

// Why this text cannot be a topic prefix (wildcards, empty levels, ...); empty when it can.
std::string TopicPrefixProblem(std::string_view text);
// Why this name cannot be one topic level; empty when it can.
std::string TopicLevelProblem(std::string_view name);
// The text with every byte outside [A-Za-z0-9_-] turned into "_".
std::string IdSafe(std::string_view text);

}  // namespace relaybridge
