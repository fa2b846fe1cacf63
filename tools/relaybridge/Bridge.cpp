#include "tools/relaybridge/Bridge.h"

#include "text/Ascii.h"
#include "tools/relaybridge/Discovery.h"
#include "tools/relaybridge/Log.h"

namespace relaybridge {

namespace {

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
      topics_(config.mqtt.baseTopic, config.mqtt.discoveryPrefix, config.mqtt.bridgeId),
      interval_(config.mqtt.intervalMs) {
  for (const ControllerConfig& controller : config_.controllers) {
    Unit unit;
    unit.config = &controller;
    byName_.emplace(controller.name, units_.size());
    units_.push_back(unit);
  }
}

int Bridge::Run() {
  Clock::time_point next = Clock::now();
  while (true) {
    const Clock::time_point wake = timers_.empty() ? next : std::min(next, timers_.begin()->first);
    for (Event& event : inbox_.Take(wake)) {
      if (event.type == Event::Type::Stop) stopWith_ = stopWith_.value_or(0);
      if (stopWith_) break;
      Handle(event);
    }
    if (stopWith_) {
      Shutdown();
      return *stopWith_;
    }
    const Clock::time_point now = Clock::now();
    while (!timers_.empty() && timers_.begin()->first <= now) {
      const std::function<void()> task = std::move(timers_.begin()->second);
      timers_.erase(timers_.begin());
      task();
    }
    if (now >= next) {
      Tick();
      // Start to start; after a stall (a suspended machine) start afresh from now rather
      // than polling again and again to catch up.
      next += interval_;
      if (next <= now) next = now + interval_;
    }
  }
}

void Bridge::Stop(int code) {
  if (!stopWith_) stopWith_ = code;
}

void Bridge::At(Clock::time_point when, std::function<void()> task) {
  timers_.emplace(when, std::move(task));
}

void Bridge::Handle(Event& event) {
  switch (event.type) {
    case Event::Type::Connected:
      OnConnected();
      break;
    case Event::Type::Disconnected:
      phase_ = Phase::Offline;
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
      Publish(topics_.Status(name), text, false);
      if (!outcome.answered) SetOnline(index, false, outcome.error);
    }
  }

  if (!unit.waiting.empty() && !unit.busy) {
    const Job next = unit.waiting.front();
    unit.waiting.pop_front();
    Start({next});
  }
}

// Everything of the controllers goes out only once they are ours on this connection.
void Bridge::Publish(const std::string& topic, const std::string& payload, bool retain) {
  if (phase_ == Phase::Running) client_.Publish(topic, payload, retain);
}

void Bridge::SetOnline(std::size_t index, bool online, const std::string& why) {
  Unit& unit = units_[index];
  const std::string& name = unit.config->name;
  if (unit.online != online) {
    Log(name + (online ? ": online" : ": offline: " + why));
    unit.online = online;
    Publish(topics_.Availability(name), online ? "online" : "offline", true);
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
  Publish(topics_.Status(name), text, false);
}

void Bridge::PublishBytes(std::size_t index, std::optional<std::uint8_t> inputs,
                          std::optional<std::uint8_t> outputs, bool all, int answer) {
  Unit& unit = units_[index];
  const std::string& name = unit.config->name;
  for (int channel = 1; channel <= 8; ++channel) {
    // A clear input bit is an active input.
    if (inputs && (all || !unit.inputs || Bit(*unit.inputs, channel) != Bit(*inputs, channel))) {
      Publish(topics_.State(name, Entity::Input, channel), OnOff(!Bit(*inputs, channel)), true);
    }
    if (outputs && (all || channel == answer || !unit.outputs ||
                    Bit(*unit.outputs, channel) != Bit(*outputs, channel))) {
      Publish(topics_.State(name, Entity::Relay, channel), OnOff(Bit(*outputs, channel)), true);
    }
  }
  if (inputs) unit.inputs = inputs;
  if (outputs) unit.outputs = outputs;
}

void Bridge::PublishRelay(std::size_t index, int channel) {
  const Unit& unit = units_[index];
  if (!unit.outputs) return;
  Publish(topics_.State(unit.config->name, Entity::Relay, channel),
          OnOff(Bit(*unit.outputs, channel)), true);
}

void Bridge::PublishAll(std::size_t index) {
  const Unit& unit = units_[index];
  const std::string& name = unit.config->name;
  Publish(topics_.Claim(name), topics_.Identity(), true);
  for (const Entity entity : {Entity::Relay, Entity::Input}) {
    for (int channel = 1; channel <= 8; ++channel) {
      Publish(topics_.Config(entity, topics_.UniqueId(name, entity, channel)),
              DiscoveryConfig(topics_, *unit.config, entity, channel), true);
    }
  }
  if (unit.online) Publish(topics_.Availability(name), *unit.online ? "online" : "offline", true);
  PublishBytes(index, unit.inputs, unit.outputs, true);
}

// A new connection (clean session) knows nothing of ours. Before anything of the
// controllers goes out, read who claims them: our availability first (so a bridge that
// starts now sees us online), then the bridges' availability, the claims and our
// inventory, then a marker of our own: once it is back, every retained message those
// subscriptions brought has arrived.
void Bridge::OnConnected() {
  phase_ = Phase::Claiming;
  claims_.clear();
  bridgeOnline_.clear();
  inventory_.clear();
  stale_.clear();
  client_.Publish(topics_.BridgeAvailability(), "online", true);
  std::vector<std::string> filters{topics_.BridgeAvailabilityFilter(), topics_.InventoryFilter()};
  for (const Unit& unit : units_) filters.push_back(topics_.Claim(unit.config->name));
  client_.Subscribe(filters, true);
  client_.Subscribe(topics_.Sync(), false);
  SendSync();
}

// A broker whose queue for this client is full (a flood of retained messages on the
// topics it listens to) drops the marker: another goes out until one comes back.
void Bridge::SendSync() {
  syncMarker_ = std::to_string(++syncs_) + "-" + std::to_string(random_());
  client_.Publish(topics_.Sync(), syncMarker_, false);
  const std::string marker = syncMarker_;
  At(Clock::now() + std::chrono::seconds(2), [this, marker] {
    if (syncMarker_ == marker && (phase_ == Phase::Claiming || phase_ == Phase::Cleaning)) {
      SendSync();
    }
  });
}

void Bridge::OnSync() {
  if (phase_ == Phase::Claiming) return Claim();
  if (phase_ == Phase::Cleaning) return Clean();
}

void Bridge::Claim() {
  bool conflict = false;
  for (const Unit& unit : units_) {
    const std::string& name = unit.config->name;
    const auto claim = claims_.find(name);
    if (claim == claims_.end() || claim->second.empty() || claim->second == topics_.Identity()) {
      continue;
    }
    if (bridgeOnline_[claim->second]) {
      Log("the controller " + Quote(name) + " is served by the bridge " + Quote(claim->second) +
          ", which is online (" + topics_.Claim(name) + "); controller names must be unique per " +
          "base topic on a broker: rename it, give this bridge another base_topic, or stop the " +
          "other bridge");
      conflict = true;
    } else {
      Log(name + ": taking over from the bridge " + Quote(claim->second) + ", which is offline");
    }
  }
  if (conflict) {
    Log("exiting: controllers claimed by another bridge");
    return Stop(kConflict);
  }
  for (const std::string& name : inventory_) {
    if (!Find(name) && TopicLevelProblem(name).empty() && !text::EqualsNoCase(name, kBridgeLevel)) {
      stale_.push_back(name);
    }
  }
  if (!stale_.empty()) {
    // Who claims them now decides whether they are still ours to remove.
    std::vector<std::string> filters;
    for (const std::string& name : stale_) filters.push_back(topics_.Claim(name));
    client_.Subscribe(filters, true);
    phase_ = Phase::Cleaning;
    SendSync();
    return;
  }
  Clean();
}

void Bridge::Clean() {
  phase_ = Phase::Running;
  // Our own topics only, and none of our own publishes back: what arrives is someone
  // else's command or someone else's write over our state.
  std::vector<std::string> filters{config_.mqtt.haStatusTopic};
  for (const Unit& unit : units_) {
    const std::string& name = unit.config->name;
    filters.push_back(topics_.Availability(name));
    for (int channel = 1; channel <= 8; ++channel) {
      filters.push_back(topics_.Set(name, channel));
      filters.push_back(topics_.State(name, Entity::Relay, channel));
      filters.push_back(topics_.State(name, Entity::Input, channel));
    }
  }
  client_.Subscribe(filters, true);
  for (std::size_t i = 0; i < units_.size(); ++i) {
    const std::string& name = units_[i].config->name;
    if (!inventory_.count(name)) client_.Publish(topics_.Inventory(name), "1", true);
    PublishAll(i);
  }
  // Then what left the configuration: ours goes, anyone else's stays.
  for (const std::string& name : stale_) {
    const auto claim = claims_.find(name);
    const std::string owner = claim == claims_.end() ? "" : claim->second;
    if (owner == topics_.Identity()) {
      // Ours, taken out of the configuration: remove the entities and the states. Every
      // topic is built from the name as for a configured controller.
      Log(name + ": no longer configured: removing its entities");
      for (const Entity entity : {Entity::Relay, Entity::Input}) {
        for (int channel = 1; channel <= 8; ++channel) {
          client_.Publish(topics_.Config(entity, topics_.UniqueId(name, entity, channel)), "",
                          true);
          client_.Publish(topics_.State(name, entity, channel), "", true);
        }
      }
      client_.Publish(topics_.Availability(name), "", true);
      client_.Publish(topics_.Claim(name), "", true);
    } else {
      Log(name + ": no longer configured; " +
          (owner.empty() ? std::string("nobody claims it")
                         : "the bridge " + Quote(owner) + " serves it") +
          ": its entities are left alone");
    }
    client_.Publish(topics_.Inventory(name), "", true);
  }
  stale_.clear();
  Log("published discovery and states of " + std::to_string(units_.size()) +
      " controller(s) as the bridge " + Quote(topics_.Identity()));
}

void Bridge::OnMessage(const MqttMessage& message) {
  if (message.topic == topics_.Sync()) {
    if (message.payload == syncMarker_) OnSync();
    return;
  }
  if (const auto identity = topics_.ParseBridgeAvailability(message.topic)) {
    // Only what could be a bridge's identity, and only so many: these topics are anyone's.
    if (!IdentityProblem(*identity).empty()) return;
    if (bridgeOnline_.size() < kMaxSeen || bridgeOnline_.count(*identity)) {
      bridgeOnline_[*identity] = message.payload == "online";
    }
    if (*identity == topics_.Identity() && !message.retained) Overwritten(message);
    return;
  }
  if (const auto name = topics_.ParseInventory(message.topic)) {
    if (message.retained && !message.payload.empty() && inventory_.size() < kMaxSeen) {
      inventory_.insert(*name);
    }
    return;
  }
  if (const auto name = topics_.ParseClaim(message.topic)) return OnClaim(*name, message);
  if (message.topic == config_.mqtt.haStatusTopic) {
    if (message.retained || message.payload != "online" || phase_ != Phase::Running) return;
    // One republishing at a time: births in a row while one is spread out add nothing.
    const Clock::time_point at = Clock::now();
    if (lastBirth_ && at - *lastBirth_ < kBirthSpread) return;
    lastBirth_ = at;
    // Home Assistant has (re)started: everything again, each controller at its own moment
    // within a short spread, so a thousand do not land at once.
    Log("Home Assistant is online: republishing discovery and states within " +
        std::to_string(kBirthSpread.count()) + " ms");
    std::uniform_int_distribution<long> spread(0, static_cast<long>(kBirthSpread.count()));
    const Clock::time_point now = Clock::now();
    for (std::size_t i = 0; i < units_.size(); ++i) {
      At(now + std::chrono::milliseconds(spread(random_)), [this, i] { PublishAll(i); });
    }
    return;
  }
  if (topics_.ParseSet(message.topic)) return OnCommand(message);
  if (topics_.ParseState(message.topic) || topics_.ParseAvailability(message.topic)) {
    // The broker's retained copy as we subscribed is no news; a live one is another writer.
    if (!message.retained) Overwritten(message);
    return;
  }
  OnCommand(message);
}

void Bridge::OnClaim(const std::string& controller, const MqttMessage& message) {
  if (phase_ == Phase::Claiming || phase_ == Phase::Cleaning || message.retained) {
    claims_[controller] = message.payload;
    if (phase_ != Phase::Running) return;
  }
  if (!Find(controller) || message.payload == topics_.Identity()) return;
  const auto online = bridgeOnline_.find(message.payload);
  if (!message.payload.empty() && online != bridgeOnline_.end() && online->second) {
    Log("the controller " + Quote(controller) + " is now claimed by the bridge " +
        Quote(message.payload) + ", which is online; controller names must be unique per base " +
        "topic on a broker; exiting");
    return Stop(kConflict);
  }
  Overwritten(message);
}

// The payload this bridge holds on one of its retained topics.
std::optional<std::string> Bridge::Expected(const std::string& topic) const {
  if (topic == topics_.BridgeAvailability()) return std::string("online");
  if (phase_ != Phase::Running) return std::nullopt;
  if (const auto state = topics_.ParseState(topic)) {
    const auto index = Find(state->controller);
    if (!index) return std::nullopt;
    const Unit& unit = units_[*index];
    const auto byte = state->entity == Entity::Relay ? unit.outputs : unit.inputs;
    if (!byte) return std::nullopt;
    const bool bit = Bit(*byte, state->channel);
    return std::string(OnOff(state->entity == Entity::Relay ? bit : !bit));
  }
  if (const auto name = topics_.ParseAvailability(topic)) {
    const auto index = Find(*name);
    if (!index || !units_[*index].online) return std::nullopt;
    return std::string(*units_[*index].online ? "online" : "offline");
  }
  if (const auto name = topics_.ParseClaim(topic)) {
    if (!Find(*name)) return std::nullopt;
    return topics_.Identity();
  }
  return std::nullopt;
}

// Another client wrote over one of our retained messages: put ours back at once, then
// after 1, 2, 4 ... 300 s while it keeps doing so.
void Bridge::Overwritten(const MqttMessage& message) {
  const std::optional<std::string> expected = Expected(message.topic);
  if (!expected || *expected == message.payload) return;
  Guard& guard = guards_[message.topic];
  if (guard.pending) return;
  const Clock::time_point now = Clock::now();
  if (guard.backoff.count() == 0 || now - guard.last > std::chrono::minutes(10)) {
    Log("another client wrote " + Quote(message.payload) + " over " + Quote(message.topic) +
        ": putting back " + Quote(*expected));
    guard.backoff = std::chrono::seconds(1);
    guard.last = now;
    client_.Publish(message.topic, *expected, true);
    return;
  }
  guard.pending = true;
  const Clock::time_point when = std::max(now, guard.last + guard.backoff);
  if (guard.backoff >= std::chrono::seconds(2)) {
    Log("another client keeps writing over " + Quote(message.topic) + ": putting back ours in " +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(when - now).count()) +
        " s, at most every " + std::to_string(guard.backoff.count()) + " s");
  }
  const std::string topic = message.topic;
  At(when, [this, topic] { Reassert(topic); });
}

void Bridge::Reassert(const std::string& topic) {
  Guard& guard = guards_[topic];
  guard.pending = false;
  guard.last = Clock::now();
  guard.backoff = std::min(guard.backoff * 2, std::chrono::seconds(300));
  const std::optional<std::string> expected = Expected(topic);
  if (expected) client_.Publish(topic, *expected, true);
}

// At most five lines of a kind a minute; the rest are counted and said once.
void Bridge::LogLimited(const std::string& kind, const std::string& line) {
  Limited& l = limited_[kind];
  const Clock::time_point now = Clock::now();
  if (now - l.windowStart >= std::chrono::minutes(1)) {
    if (l.suppressed > 0) {
      Log(std::to_string(l.suppressed) + " more message(s) of the kind '" + kind +
          "' were not logged in the last minute");
    }
    l = Limited{now, 0, 0};
  }
  if (++l.lines <= 5) {
    Log(line);
    return;
  }
  if (l.suppressed++ == 0) {
    // Said when the minute is over, even if nothing of the kind comes after it.
    const Clock::time_point window = l.windowStart;
    At(window + std::chrono::minutes(1), [this, kind, window] {
      Limited& kindNow = limited_[kind];
      if (kindNow.windowStart != window || kindNow.suppressed == 0) return;
      Log(std::to_string(kindNow.suppressed) + " more message(s) of the kind '" + kind +
          "' were not logged in the last minute");
      kindNow.suppressed = 0;
    });
  }
}

void Bridge::OnCommand(const MqttMessage& message) {
  const std::optional<SetTopic> set = topics_.ParseSet(message.topic);
  const std::optional<std::size_t> index = set ? Find(set->controller) : std::nullopt;
  if (!index) {
    LogLimited("unknown topic", "ignoring a message on the unknown topic " + Quote(message.topic));
    return;
  }
  if (message.retained) {
    // A retained command would switch the relay again at every connection.
    LogLimited("retained command", "ignoring a retained command on " + Quote(message.topic));
    return;
  }
  const std::optional<Action> action = ParseAction(message.payload);
  const std::string& name = units_[*index].config->name;
  if (!action) {
    LogLimited("malformed command", name + ": ignoring the malformed command " +
                                        Quote(message.payload) + " on " + Quote(message.topic) +
                                        " (ON, OFF or TOGGLE)");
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
  const auto it = byName_.find(name);
  if (it == byName_.end()) return std::nullopt;
  return it->second;
}

void Bridge::Shutdown() {
  Log("stopping: publishing offline");
  client_.Publish(topics_.BridgeAvailability(), "offline", true);
  for (const Unit& unit : units_) {
    Publish(topics_.Availability(unit.config->name), "offline", true);
  }
  if (!client_.WaitAcknowledged(2000)) Log("the broker did not acknowledge the offline state");
  client_.Stop();
}

}  // namespace relaybridge
