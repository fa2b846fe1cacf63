#include "tools/relaybridge/Bridge.h"

#include "text/Ascii.h"
#include "tools/relaybridge/Discovery.h"
#include "tools/relaybridge/Log.h"

namespace relaybridge {

namespace {

const char* OnOff(bool on) {
  return on ? "ON" : "OFF";
}

const char* OnlineText(bool online) {
  return online ? "online" : "offline";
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

Bridge::Bridge(const BridgeConfig& config, ControllerSide& side, Mqtt& mqtt, Inbox& inbox)
    : config_(config),
      mqtt_(mqtt),
      inbox_(inbox),
      core_(config.controllers, side, inbox),
      topics_(config.mqtt.baseTopic, config.mqtt.discoveryPrefix, config.mqtt.bridgeId),
      interval_(config.mqtt.intervalMs),
      diagnostics_(config.controllers.size()),
      requests_(
          core_, topics_,
          [this](const std::string& topic, const std::string& payload) {
            Publish(topic, payload, false);
          },
          [this](std::chrono::milliseconds after, std::function<void()> task) {
            At(now_ + after, std::move(task));
          }) {
  core_.AddListener(*this);
  announcing_.assign(core_.Count(), false);
}

int Bridge::Run(Loop& loop) {
  while (true) {
    // Events posted on this thread since the last turn are acted on without a wait.
    loop.RunOnce(inbox_.Empty() ? Wake() : Clock::now());
    std::vector<Event> events = inbox_.TakeNow();
    if (const std::optional<int> code = Turn(std::move(events), Clock::now())) return *code;
  }
}

Bridge::Clock::time_point Bridge::Wake() const {
  if (drainUntil_) return *drainUntil_;
  if (!nextPoll_) return now_;
  Clock::time_point wake =
      timers_.empty() ? *nextPoll_ : std::min(*nextPoll_, timers_.begin()->first);
  for (const FrontEnd* front : fronts_) {
    if (const std::optional<Clock::time_point> due = front->Wake()) wake = std::min(wake, *due);
  }
  return wake;
}

std::optional<int> Bridge::Turn(std::vector<Event> events, Clock::time_point now) {
  now_ = now;
  for (Event& event : events) {
    if (drainUntil_) {
      Drain(event);
    } else {
      Handle(event);
    }
    if (stopWith_ && !drainUntil_) {
      // Cycles under way end with their relays on, and the commands running end, before
      // the bridge goes: a stop (a service restart) never leaves a board switched off.
      drainUntil_ = now_ + kDrainTime;
      for (FrontEnd* front : fronts_) front->Stopping();
      requests_.Stopping();
    }
  }
  if (drainUntil_) {
    if (core_.Commanding() && !stopAtOnce_ && now_ < *drainUntil_) return std::nullopt;
    if (core_.Commanding()) Log("stopping with commands still under way");
    Shutdown();
    return stopWith_;
  }
  while (!timers_.empty() && timers_.begin()->first <= now_) {
    const std::function<void()> task = std::move(timers_.begin()->second);
    timers_.erase(timers_.begin());
    task();
  }
  for (FrontEnd* front : fronts_) front->Due(now_);
  if (!nextPoll_ || now_ >= *nextPoll_) {
    core_.Poll();
    // Start to start; after a stall (a suspended machine) start afresh from now rather
    // than polling again and again to catch up.
    nextPoll_ = nextPoll_.value_or(now_) + interval_;
    if (*nextPoll_ <= now_) nextPoll_ = now_ + interval_;
  }
  RunPaced();
  return std::nullopt;
}

// While stopping: the commands' ends; HTTP requests, refused now; a second stop request
// stops at once. Messages wait for the next start.
void Bridge::Drain(Event& event) {
  switch (event.type) {
    case Event::Type::JobDone:
      core_.Finished(event.job, event.outcome);
      break;
    case Event::Type::Http:
      for (FrontEnd* front : fronts_) front->Handle(event, now_);
      break;
    case Event::Type::Stop:
      stopAtOnce_ = true;
      break;
    case Event::Type::Disconnected:
      phase_ = Phase::Offline;
      break;
    case Event::Type::Connected:
    case Event::Type::Message:
      break;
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
      paced_.clear();
      break;
    case Event::Type::Message:
      OnMessage(event.message);
      break;
    case Event::Type::JobDone:
      core_.Finished(event.job, event.outcome);
      break;
    case Event::Type::Stop:
      Stop(0);
      break;
    case Event::Type::Http:
      for (FrontEnd* front : fronts_) front->Handle(event, now_);
      break;
  }
}

void Bridge::Read(std::size_t index, const ControllerState& before) {
  PublishStates(index, before, false);
}

void Bridge::OnlineChanged(std::size_t index) {
  PublishAvailability(index);
}

void Bridge::JobEnded(std::size_t index) {
  PublishDiagnostics(index, false);
}

void Bridge::PublishDiagnostics(std::size_t index, bool force) {
  if (phase_ != Phase::Running || !Announced(index)) return;
  const ControllerState& state = core_.State(index);
  const std::string& name = core_.Config(index).name;
  Diagnostics& sent = diagnostics_[index];
  if (state.roundTrip &&
      (force || !sent.roundTripAt || now_ - *sent.roundTripAt >= kRoundTripEvery)) {
    const long long us = state.roundTrip->count();
    // Milliseconds with three decimals, as the sensor's unit says.
    std::string ms = std::to_string(us / 1000) + ".";
    const std::string fraction = std::to_string(us % 1000);
    ms += std::string(3 - fraction.size(), '0') + fraction;
    Publish(topics_.RoundTrip(name), ms, true);
    sent.roundTripAt = now_;
  }
  if (force || sent.failures != state.failedExchanges) {
    Publish(topics_.FailedExchanges(name), std::to_string(state.failedExchanges), true);
    sent.failures = state.failedExchanges;
  }
}

std::vector<std::string> Bridge::ConfigTopics(const std::string& name, DiscoveryForm form) const {
  if (form == DiscoveryForm::Device) return {topics_.DeviceConfig(topics_.DeviceId(name))};
  std::vector<std::string> list;
  for (const Entity entity : {Entity::Relay, Entity::Input}) {
    for (int channel = 1; channel <= 8; ++channel) {
      list.push_back(topics_.Config(entity, topics_.UniqueId(name, entity, channel)));
    }
  }
  return list;
}

void Bridge::PublishConfigs(std::size_t index, DiscoveryForm form) {
  const ControllerConfig& controller = core_.Config(index);
  if (form == DiscoveryForm::Device) {
    Publish(topics_.DeviceConfig(topics_.DeviceId(controller.name)),
            DeviceConfig(topics_, controller), true);
    return;
  }
  for (const Entity entity : {Entity::Relay, Entity::Input}) {
    for (int channel = 1; channel <= 8; ++channel) {
      Publish(topics_.Config(entity, topics_.UniqueId(controller.name, entity, channel)),
              DiscoveryConfig(topics_, controller, entity, channel), true);
    }
  }
}

void Bridge::Migrate(std::size_t index, DiscoveryForm from) {
  const DiscoveryForm to = config_.mqtt.discovery;
  const std::string name = core_.Config(index).name;
  migrating_.insert(index);
  // Home Assistant unloads what it discovered there and keeps the entities' settings.
  for (const std::string& topic : ConfigTopics(name, from)) {
    Publish(topic, MigrateDiscovery(), true);
  }
  PacedAt(now_ + kMigrationPause, [this, index, from, to, name] {
    // The same unique ids in the new form: the entities come back as they were.
    PublishConfigs(index, to);
    PacedAt(now_ + kMigrationPause, [this, index, from, to, name] {
      for (const std::string& topic : ConfigTopics(name, from)) Publish(topic, "", true);
      const char* mark = to == DiscoveryForm::Device ? kDeviceMark : kEntityMark;
      Publish(topics_.Inventory(name), mark, true);
      inventory_[name] = mark;
      migrating_.erase(index);
      Log(name + ": moved its Home Assistant entities to " +
          (to == DiscoveryForm::Device ? "one config per device" : "one config per entity"));
    });
  });
}

void Bridge::PublishBridgeDevice(const std::vector<std::string>& removed) {
  const std::string topic = topics_.DeviceConfig(topics_.BridgeDeviceId());
  if (!removed.empty()) {
    // Home Assistant drops a component that is listed with its platform only; the full
    // config then follows without it.
    Publish(topic, BridgeDeviceConfig(topics_, config_.controllers, removed), true);
  }
  Publish(topic, BridgeDeviceConfig(topics_, config_.controllers), true);
}

// Everything of the controllers goes out only once they are ours on this connection.
void Bridge::Publish(const std::string& topic, const std::string& payload, bool retain) {
  if (phase_ == Phase::Running) mqtt_.Publish(topic, payload, retain);
}

void Bridge::PublishStates(std::size_t index, const ControllerState& before, bool all, int answer) {
  if (!Announced(index)) return;
  const ControllerState& now = core_.State(index);
  const std::string& name = core_.Config(index).name;
  for (int channel = 1; channel <= 8; ++channel) {
    // A clear input bit is an active input.
    if (now.inputs &&
        (all || !before.inputs || Bit(*before.inputs, channel) != Bit(*now.inputs, channel))) {
      Publish(topics_.State(name, Entity::Input, channel), OnOff(!Bit(*now.inputs, channel)), true);
    }
    if (now.outputs && (all || channel == answer || !before.outputs ||
                        Bit(*before.outputs, channel) != Bit(*now.outputs, channel))) {
      Publish(topics_.State(name, Entity::Relay, channel), OnOff(Bit(*now.outputs, channel)), true);
    }
  }
}

void Bridge::PublishAvailability(std::size_t index) {
  if (!Announced(index)) return;
  const std::optional<bool> online = core_.State(index).online;
  if (online) Publish(topics_.Availability(core_.Config(index).name), OnlineText(*online), true);
}

void Bridge::PublishAll(std::size_t index) {
  const ControllerConfig& controller = core_.Config(index);
  Publish(topics_.Claim(controller.name), topics_.Identity(), true);
  // A migration publishes the configs at its own step.
  if (!migrating_.count(index)) PublishConfigs(index, config_.mqtt.discovery);
  PublishAvailability(index);
  PublishStates(index, core_.State(index), true);
  PublishDiagnostics(index, true);
}

// A new connection (clean session) knows nothing of ours. Before anything of the
// controllers goes out, read who claims them: our availability first (so a bridge that
// starts now sees us online), then the bridges' availability, the claims and our
// inventory, then a marker of our own: once it is back, every retained message those
// subscriptions brought has arrived.
void Bridge::OnConnected() {
  phase_ = Phase::Claiming;
  ++connection_;
  paced_.clear();
  announcing_.assign(core_.Count(), false);
  migrating_.clear();
  claims_.clear();
  bridgeOnline_.clear();
  inventory_.clear();
  stale_.clear();
  mqtt_.Publish(topics_.BridgeAvailability(), "online", true);
  std::vector<std::string> filters{topics_.BridgeAvailabilityFilter(), topics_.InventoryFilter()};
  for (std::size_t i = 0; i < core_.Count(); ++i) {
    filters.push_back(topics_.Claim(core_.Config(i).name));
  }
  mqtt_.Subscribe(filters, true);
  mqtt_.Subscribe({topics_.Sync()}, false);
  SendSync();
}

// A broker whose queue for this client is full (a flood of retained messages on the
// topics it listens to) drops the marker: another goes out until one comes back.
void Bridge::SendSync() {
  syncMarker_ = std::to_string(++syncs_) + "-" + std::to_string(random_());
  mqtt_.Publish(topics_.Sync(), syncMarker_, false);
  const std::string marker = syncMarker_;
  At(now_ + kSyncRetry, [this, marker] {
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
  for (std::size_t i = 0; i < core_.Count(); ++i) {
    const std::string& name = core_.Config(i).name;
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
  for (const auto& [name, form] : inventory_) {
    // The inventory's names are topic levels already (see ParseInventory).
    if (!core_.Find(name) && !text::EqualsNoCase(name, kBridgeLevel)) {
      stale_.push_back(name);
    }
  }
  if (!stale_.empty()) {
    // Who claims them now decides whether they are still ours to remove.
    std::vector<std::string> filters;
    for (const std::string& name : stale_) filters.push_back(topics_.Claim(name));
    mqtt_.Subscribe(filters, true);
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
  std::vector<std::string> filters{config_.mqtt.haStatusTopic, topics_.BridgeRefresh(),
                                   topics_.RequestFilter()};
  for (std::size_t i = 0; i < core_.Count(); ++i) {
    const std::string& name = core_.Config(i).name;
    filters.push_back(topics_.Availability(name));
    for (int channel = 1; channel <= 8; ++channel) {
      filters.push_back(topics_.Set(name, channel));
      filters.push_back(topics_.State(name, Entity::Relay, channel));
      filters.push_back(topics_.State(name, Entity::Input, channel));
    }
  }
  mqtt_.Subscribe(filters, true);
  Publish(topics_.BridgeVersion(), RelaypanelVersion(), true);
  std::vector<std::string> removed;
  for (const std::string& name : stale_) {
    const auto claim = claims_.find(name);
    if (claim != claims_.end() && claim->second == topics_.Identity()) removed.push_back(name);
  }
  // The commands are taken from here on; the rest goes out as the broker keeps up.
  Paced([this, removed] { PublishBridgeDevice(removed); });
  const bool device = config_.mqtt.discovery == DiscoveryForm::Device;
  for (std::size_t i = 0; i < core_.Count(); ++i) {
    const std::string& name = core_.Config(i).name;
    const auto seen = inventory_.find(name);
    const std::string form = seen == inventory_.end() ? "" : seen->second;
    // Configs in the other form may be on the broker: those of an earlier version have no
    // inventory entry, so only a controller known to be in this form skips the move.
    const bool moving = device ? form != kDeviceMark : form == kDeviceMark;
    if (moving) migrating_.insert(i);
    announcing_[i] = true;
    Paced([this, i] { Announce(i); });
  }
  // Then what left the configuration: ours goes, anyone else's stays.
  for (const std::string& name : stale_) {
    const auto claim = claims_.find(name);
    Paced(
        [this, name, owner = claim == claims_.end() ? "" : claim->second] { Forget(name, owner); });
  }
  stale_.clear();
  Paced([this] {
    Log("published discovery and states of " + std::to_string(core_.Count()) +
        " controller(s) as the bridge " + Quote(topics_.Identity()));
  });
}

void Bridge::Announce(std::size_t index) {
  if (!announcing_[index]) return;
  announcing_[index] = false;
  const std::string& name = core_.Config(index).name;
  if (!inventory_.count(name)) {
    // Until a move ends, it may have configs of either form to remove.
    mqtt_.Publish(topics_.Inventory(name), kEntityMark, true);
    inventory_[name] = kEntityMark;
  }
  PublishAll(index);
  // Marked so by Clean: its configs are the move's to publish.
  if (!migrating_.count(index)) return;
  const bool device = config_.mqtt.discovery == DiscoveryForm::Device;
  Migrate(index, device ? DiscoveryForm::Entity : DiscoveryForm::Device);
}

void Bridge::Forget(const std::string& name, const std::string& owner) {
  if (owner == topics_.Identity()) {
    // Ours, taken out of the configuration: remove the entities and the states. Every
    // topic is built from the name as for a configured controller.
    Log(name + ": no longer configured: removing its entities");
    for (const DiscoveryForm form : {DiscoveryForm::Entity, DiscoveryForm::Device}) {
      for (const std::string& topic : ConfigTopics(name, form)) mqtt_.Publish(topic, "", true);
    }
    for (const Entity entity : {Entity::Relay, Entity::Input}) {
      for (int channel = 1; channel <= 8; ++channel) {
        mqtt_.Publish(topics_.State(name, entity, channel), "", true);
      }
    }
    mqtt_.Publish(topics_.Availability(name), "", true);
    mqtt_.Publish(topics_.RoundTrip(name), "", true);
    mqtt_.Publish(topics_.FailedExchanges(name), "", true);
    mqtt_.Publish(topics_.Claim(name), "", true);
  } else {
    Log(name + ": no longer configured; " +
        (owner.empty() ? std::string("nobody claims it")
                       : "the bridge " + Quote(owner) + " serves it") +
        ": its entities are left alone");
  }
  mqtt_.Publish(topics_.Inventory(name), "", true);
}

void Bridge::Paced(std::function<void()> step) {
  paced_.push_back(std::move(step));
}

void Bridge::PacedAt(Clock::time_point when, std::function<void()> step) {
  At(when, [this, step = std::move(step), connection = connection_]() mutable {
    if (connection == connection_) Paced(std::move(step));
  });
}

void Bridge::RunPaced() {
  while (!paced_.empty() && mqtt_.Unacknowledged() < kPublishWindow) {
    const std::function<void()> step = std::move(paced_.front());
    paced_.pop_front();
    if (phase_ == Phase::Running) step();
  }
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
    if (message.retained && !message.payload.empty() &&
        (inventory_.size() < kMaxSeen || inventory_.count(*name))) {
      inventory_[*name] = message.payload;
    }
    return;
  }
  if (const auto name = topics_.ParseClaim(message.topic)) return OnClaim(*name, message);
  if (message.topic == config_.mqtt.haStatusTopic) return OnBirth(message);
  if (const auto action = topics_.ParseRequest(message.topic)) {
    // A retained request would be answered again at every connection.
    if (message.retained || phase_ != Phase::Running) return;
    // The action names the response topic: only a plain word gets one.
    if (!IdentityProblem(*action).empty()) {
      return LogLimited("bad request", "ignoring a request on " + Quote(message.topic) +
                                           ": the action must be a plain word");
    }
    return requests_.Handle(*action, message.payload);
  }
  if (message.topic == topics_.BridgeRefresh()) {
    if (message.retained || phase_ != Phase::Running) return;
    Log("reading every controller now, as asked on " + Quote(message.topic));
    return core_.Poll();
  }
  if (const auto set = topics_.ParseSet(message.topic)) {
    if (const auto index = core_.Find(set->controller)) return OnCommand(*set, *index, message);
  }
  if (topics_.ParseState(message.topic) || topics_.ParseAvailability(message.topic)) {
    // The broker's retained copy as we subscribed is no news; a live one is another writer.
    if (!message.retained) Overwritten(message);
    return;
  }
  LogLimited("unknown topic", "ignoring a message on the unknown topic " + Quote(message.topic));
}

void Bridge::OnBirth(const MqttMessage& message) {
  if (message.retained || message.payload != "online" || phase_ != Phase::Running) return;
  // One republishing at a time: births in a row while one is spread out add nothing.
  if (lastBirth_ && now_ - *lastBirth_ < kBirthSpread) return;
  lastBirth_ = now_;
  // Home Assistant has (re)started: everything again, each controller at its own moment
  // within a short spread, so a thousand do not land at once.
  Log("Home Assistant is online: republishing discovery and states within " +
      std::to_string(kBirthSpread.count()) + " ms");
  Publish(topics_.BridgeVersion(), RelaypanelVersion(), true);
  Paced([this] { PublishBridgeDevice(); });
  std::uniform_int_distribution<long> spread(0, static_cast<long>(kBirthSpread.count()));
  for (std::size_t i = 0; i < core_.Count(); ++i) {
    PacedAt(now_ + std::chrono::milliseconds(spread(random_)), [this, i] { PublishAll(i); });
  }
}

void Bridge::OnClaim(const std::string& controller, const MqttMessage& message) {
  // Claims are read until the controllers are ours; after that, a new one is news.
  if (phase_ != Phase::Running) {
    claims_[controller] = message.payload;
    return;
  }
  if (!core_.Find(controller) || message.payload == topics_.Identity()) return;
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
    const auto index = core_.Find(state->controller);
    if (!index) return std::nullopt;
    const ControllerState& known = core_.State(*index);
    const auto byte = state->entity == Entity::Relay ? known.outputs : known.inputs;
    if (!byte) return std::nullopt;
    const bool bit = Bit(*byte, state->channel);
    return std::string(OnOff(state->entity == Entity::Relay ? bit : !bit));
  }
  if (const auto name = topics_.ParseAvailability(topic)) {
    const auto index = core_.Find(*name);
    if (!index || !core_.State(*index).online) return std::nullopt;
    return std::string(OnlineText(*core_.State(*index).online));
  }
  if (const auto name = topics_.ParseClaim(topic)) {
    if (!core_.Find(*name)) return std::nullopt;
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
  const Clock::time_point now = now_;
  if (guard.backoff.count() == 0 || now - guard.last > std::chrono::minutes(10)) {
    Log("another client wrote " + Quote(message.payload) + " over " + Quote(message.topic) +
        ": putting back " + Quote(*expected));
    guard.backoff = std::chrono::seconds(1);
    guard.last = now;
    mqtt_.Publish(message.topic, *expected, true);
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
  guard.last = now_;
  guard.backoff = std::min(guard.backoff * 2, std::chrono::seconds(300));
  const std::optional<std::string> expected = Expected(topic);
  if (expected) mqtt_.Publish(topic, *expected, true);
}

// At most five lines of a kind a minute; the rest are counted and said once.
void Bridge::LogLimited(const std::string& kind, const std::string& line) {
  Limited& l = limited_[kind];
  if (now_ - l.windowStart >= std::chrono::minutes(1)) {
    SaySuppressed(kind, l);
    l = Limited{now_, 0, 0};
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
      if (kindNow.windowStart == window) SaySuppressed(kind, kindNow);
    });
  }
}

void Bridge::SaySuppressed(const std::string& kind, Limited& limited) {
  if (limited.suppressed == 0) return;
  Log(std::to_string(limited.suppressed) + " more message(s) of the kind '" + kind +
      "' were not logged in the last minute");
  limited.suppressed = 0;
}

void Bridge::OnCommand(const SetTopic& set, std::size_t index, const MqttMessage& message) {
  if (message.retained) {
    // A retained command would switch the relay again at every connection.
    LogLimited("retained command", "ignoring a retained command on " + Quote(message.topic));
    return;
  }
  const std::optional<Action> action = ParseAction(message.payload);
  if (!action) {
    LogLimited("malformed command", core_.Config(index).name + ": ignoring the malformed command " +
                                        Quote(message.payload) + " on " + Quote(message.topic) +
                                        " (ON, OFF or TOGGLE)");
    return;
  }
  // The answer is the relay's state, changed or not (as last known without a read-back),
  // and the reason on the status topic when it failed.
  core_.Submit(
      Command{index, set.channel, *action},
      [this](const Command& command, const CommandResult& result, const ControllerState& before) {
        // An answer does not wait for its controller's turn in the announcements.
        if (Announced(command.controller)) {
          PublishStates(command.controller, before, false, command.channel);
        } else {
          Announce(command.controller);
        }
        if (result.ok) return;
        Publish(topics_.Status(core_.Config(command.controller).name),
                "relay " + std::to_string(command.channel) + " " + ActionName(command.action) +
                    " failed: " + result.error,
                false);
      },
      this);
}

void Bridge::Shutdown() {
  for (FrontEnd* front : fronts_) front->Stopped();
  if (!config_.mqtt.enabled) return;
  Log("stopping: publishing offline");
  mqtt_.Publish(topics_.BridgeAvailability(), "offline", true);
  for (std::size_t i = 0; i < core_.Count(); ++i) {
    Publish(topics_.Availability(core_.Config(i).name), "offline", true);
  }
  if (!mqtt_.WaitAcknowledged(2000)) Log("the broker did not acknowledge the offline state");
  mqtt_.Stop();
}

}  // namespace relaybridge
