#include "tools/relaybridge/Bridge.h"

#include "text/Ascii.h"
#include "tools/relaybridge/Discovery.h"
#include "tools/relaybridge/Log.h"

namespace relaybridge {

namespace {

using Clock = std::chrono::steady_clock;

const char* OnOff(bool on) {
  return on ? "ON" : "OFF";
}

bool Bit(std::uint8_t byte, int channel) {
  return (byte >> (channel - 1)) & 1;
}

// The command payloads, in any letter case; nothing else is a command.
std::optional<Action> ParseAction(const std::string& payload) {
  if (text::EqualsNoCase(payload, "ON")) return Action::On;
  if (text::EqualsNoCase(payload, "OFF")) return Action::Off;
  if (text::EqualsNoCase(payload, "TOGGLE")) return Action::Toggle;
  return std::nullopt;
}

}  // namespace

const char* ActionName(Action action) {
  switch (action) {
    case Action::On:
      return "ON";
    case Action::Off:
      return "OFF";
    case Action::Toggle:
      return "TOGGLE";
  }
  return "?";
}

Bridge::Bridge(const BridgeConfig& config, ControllerSide& side, MqttClient& client, Inbox& inbox)
    : config_(config),
      side_(side),
      client_(client),
      inbox_(inbox),
      topics_(config.mqtt.baseTopic, config.mqtt.discoveryPrefix),
      interval_(config.mqtt.intervalMs) {
  for (const ControllerConfig& controller : config_.controllers) {
    Unit unit;
    unit.config = &controller;
    units_.push_back(unit);
  }
}

int Bridge::Run() {
  Clock::time_point next = Clock::now();
  while (true) {
    for (Event& event : inbox_.Take(next)) {
      if (event.type == Event::Type::Stop) {
        Shutdown();
        return 0;
      }
      Handle(event);
    }
    const Clock::time_point now = Clock::now();
    if (now >= next) {
      Tick();
      // Start to start; after a stall (a suspended machine) start afresh from now rather
      // than polling again and again to catch up.
      next += interval_;
      if (next <= now) next = now + interval_;
    }
  }
}

void Bridge::Handle(Event& event) {
  switch (event.type) {
    case Event::Type::Connected:
      OnConnected();
      break;
    case Event::Type::Disconnected:
      break;
    case Event::Type::Message:
      OnMessage(event.message);
      break;
    case Event::Type::JobDone:
      Finished(event.job, event.outcome);
      break;
    case Event::Type::Stop:
      break;
  }
}

// Every controller whose last job has ended is polled now; one still busy (a silent
// controller's exchange running out, a command) skips this round.
void Bridge::Tick() {
  std::vector<Job> polls;
  for (std::size_t i = 0; i < units_.size(); ++i) {
    if (units_[i].busy) continue;
    Job job;
    job.kind = Job::Kind::Poll;
    job.controller = i;
    polls.push_back(job);
  }
  if (!polls.empty()) Start(polls);
}

void Bridge::Start(const std::vector<Job>& jobs) {
  for (const Job& job : jobs) units_[job.controller].busy = true;
  Inbox* inbox = &inbox_;
  side_.Start(jobs, [inbox](const Job& done, const Outcome& outcome) {
    Event event;
    event.type = Event::Type::JobDone;
    event.job = done;
    event.outcome = outcome;
    inbox->Post(std::move(event));
  });
}

void Bridge::Finished(const Job& job, const Outcome& outcome) {
  const std::size_t index = job.controller;
  Unit& unit = units_[index];
  unit.busy = false;
  const std::string& name = unit.config->name;

  if (job.kind == Job::Kind::Poll) {
    if (outcome.ok) {
      // States first: whoever sees the controller come online sees its states with it.
      PublishBytes(index, outcome.inputs, outcome.outputs, false);
      SetOnline(index, true, "");
    } else {
      SetOnline(index, false, outcome.error);
    }
  } else {
    const std::string what = "relay " + std::to_string(job.channel) + " " + ActionName(job.action);
    // The commanded relay's state goes out once as the answer, changed or not; without a
    // read-back, as it was last known.
    if (outcome.outputs) {
      PublishBytes(index, std::nullopt, outcome.outputs, false, job.channel);
    } else {
      PublishRelay(index, job.channel);
    }
    if (outcome.ok) {
      Log(name + ": " + what + ": read back " + OnOff(Bit(*outcome.outputs, job.channel)));
      SetOnline(index, true, "");
    } else {
      const std::string text = what + " failed: " + outcome.error;
      Log(name + ": " + text);
      client_.Publish(topics_.Status(name), text, false);
      if (!outcome.answered) SetOnline(index, false, outcome.error);
    }
  }

  if (!unit.waiting.empty() && !unit.busy) {
    const Job next = unit.waiting.front();
    unit.waiting.pop_front();
    Start({next});
  }
}

void Bridge::SetOnline(std::size_t index, bool online, const std::string& why) {
  Unit& unit = units_[index];
  const std::string& name = unit.config->name;
  if (unit.online != online) {
    Log(name + (online ? ": online" : ": offline: " + why));
    unit.online = online;
    client_.Publish(topics_.Availability(name), online ? "online" : "offline", true);
  }
  if (!online) {
    // A silent controller's commands fail now, visibly; none waits for it to come back.
    std::deque<Job> waiting;
    waiting.swap(unit.waiting);
    for (const Job& job : waiting) Refuse(index, job, name + " is offline");
  }
}

void Bridge::Refuse(std::size_t index, const Job& job, const std::string& why) {
  const std::string& name = units_[index].config->name;
  const std::string text =
      "relay " + std::to_string(job.channel) + " " + ActionName(job.action) + " failed: " + why;
  Log(name + ": " + text);
  PublishRelay(index, job.channel);
  client_.Publish(topics_.Status(name), text, false);
}

void Bridge::PublishBytes(std::size_t index, std::optional<std::uint8_t> inputs,
                          std::optional<std::uint8_t> outputs, bool all, int answer) {
  Unit& unit = units_[index];
  const std::string& name = unit.config->name;
  for (int channel = 1; channel <= 8; ++channel) {
    // A clear input bit is an active input.
    if (inputs && (all || !unit.inputs || Bit(*unit.inputs, channel) != Bit(*inputs, channel))) {
      client_.Publish(topics_.State(name, Entity::Input, channel), OnOff(!Bit(*inputs, channel)),
                      true);
    }
    if (outputs && (all || channel == answer || !unit.outputs ||
                    Bit(*unit.outputs, channel) != Bit(*outputs, channel))) {
      client_.Publish(topics_.State(name, Entity::Relay, channel), OnOff(Bit(*outputs, channel)),
                      true);
    }
  }
  if (inputs) unit.inputs = inputs;
  if (outputs) unit.outputs = outputs;
}

void Bridge::PublishRelay(std::size_t index, int channel) {
  const Unit& unit = units_[index];
  if (!unit.outputs) return;
  client_.Publish(topics_.State(unit.config->name, Entity::Relay, channel),
                  OnOff(Bit(*unit.outputs, channel)), true);
}

void Bridge::PublishAll(std::size_t index) {
  const Unit& unit = units_[index];
  const std::string& name = unit.config->name;
  for (const Entity entity : {Entity::Relay, Entity::Input}) {
    for (int channel = 1; channel <= 8; ++channel) {
      client_.Publish(topics_.Config(entity, topics_.UniqueId(name, entity, channel)),
                      DiscoveryConfig(topics_, *unit.config, entity, channel), true);
    }
  }
  if (unit.online)
    client_.Publish(topics_.Availability(name), *unit.online ? "online" : "offline", true);
  PublishBytes(index, unit.inputs, unit.outputs, true);
}

// A new connection (clean session) knows nothing of ours: subscribe again and put back
// everything retained.
void Bridge::OnConnected() {
  cleared_.clear();
  client_.Publish(topics_.BridgeAvailability(), "online", true);
  client_.Subscribe(topics_.SetFilter());
  // Retained configs under the discovery prefix tell which controllers we announced
  // before: those no longer configured are taken away.
  client_.Subscribe(topics_.ConfigFilter(Entity::Relay));
  client_.Subscribe(topics_.ConfigFilter(Entity::Input));
  for (std::size_t i = 0; i < units_.size(); ++i) PublishAll(i);
  Log("published discovery and states of " + std::to_string(units_.size()) + " controller(s)");
}

void Bridge::OnMessage(const MqttMessage& message) {
  if (topics_.ParseConfig(message.topic, Entity::Relay))
    return OnConfigSeen(Entity::Relay, message);
  if (topics_.ParseConfig(message.topic, Entity::Input))
    return OnConfigSeen(Entity::Input, message);
  OnCommand(message);
}

void Bridge::OnConfigSeen(Entity entity, const MqttMessage& message) {
  const std::optional<StateTopic> own = OwnState(topics_, entity, message.topic, message.payload);
  if (!own || Find(own->controller)) return;
  // Ours, of a controller taken out of the configuration: remove the entity and its state.
  client_.Publish(message.topic, "", true);
  client_.Publish(topics_.State(own->controller, entity, own->channel), "", true);
  if (cleared_.insert(own->controller).second) {
    Log(own->controller + ": no longer configured: removing its entities");
    client_.Publish(topics_.Availability(own->controller), "", true);
  }
}

void Bridge::OnCommand(const MqttMessage& message) {
  const std::optional<SetTopic> set = topics_.ParseSet(message.topic);
  const std::optional<std::size_t> index = set ? Find(set->controller) : std::nullopt;
  if (!index) {
    Log("ignoring a message on the unknown topic " + Quote(message.topic));
    return;
  }
  if (message.retained) {
    // A retained command would switch the relay again at every connection.
    Log("ignoring a retained command on " + Quote(message.topic));
    return;
  }
  const std::optional<Action> action = ParseAction(message.payload);
  const std::string& name = units_[*index].config->name;
  if (!action) {
    Log(name + ": ignoring the malformed command " + Quote(message.payload) + " on " +
        Quote(message.topic) + " (ON, OFF or TOGGLE)");
    return;
  }
  Job job;
  job.kind = Job::Kind::Switch;
  job.controller = *index;
  job.channel = set->channel;
  job.action = *action;
  Unit& unit = units_[*index];
  if (unit.online == false) return Refuse(*index, job, name + " is offline");
  if (unit.busy) {
    if (unit.waiting.size() >= kMaxWaiting) {
      return Refuse(*index, job, "too many commands waiting for " + name);
    }
    unit.waiting.push_back(job);
    return;
  }
  Start({job});
}

std::optional<std::size_t> Bridge::Find(const std::string& name) const {
  for (std::size_t i = 0; i < units_.size(); ++i) {
    if (units_[i].config->name == name) return i;
  }
  return std::nullopt;
}

void Bridge::Shutdown() {
  Log("stopping: publishing offline");
  client_.Publish(topics_.BridgeAvailability(), "offline", true);
  for (const Unit& unit : units_) {
    client_.Publish(topics_.Availability(unit.config->name), "offline", true);
  }
  if (!client_.WaitAcknowledged(2000)) Log("the broker did not acknowledge the offline state");
  client_.Stop();
}

}  // namespace relaybridge
