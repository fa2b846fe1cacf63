#pragma once
// The bridge itself: the controllers (Core) polled start-to-start at the interval, and
// their MQTT front end, which publishes what they read, takes commands, and keeps
// discovery, states and availability on the broker across reconnects. Runs on one
// thread, the loop's; everything reaches it through the inbox.
//
// Several bridges share a broker. At each connection the bridge first reads the claims of
// its controllers (<base>/<controller>/bridge) and the bridges' availability; a controller
// claimed by another bridge that is online stops it (exit 2); one claimed by an offline
// bridge or by itself is taken over. Only then does it publish anything of its
// controllers. It listens to nothing but its own topics (no local echo, MQTT 5), puts back
// what another client overwrites (with a backoff), and republishes when Home Assistant
// comes online.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tools/relaybridge/Config.h"
#include "tools/relaybridge/ControllerSide.h"
#include "tools/relaybridge/Core.h"
#include "tools/relaybridge/FrontEnd.h"
#include "tools/relaybridge/Inbox.h"
#include "tools/relaybridge/Loop.h"
#include "tools/relaybridge/Mqtt.h"
#include "tools/relaybridge/Requests.h"
#include "tools/relaybridge/Topics.h"

namespace relaybridge {

class Bridge : private CoreListener {
 public:
  using Clock = std::chrono::steady_clock;

  Bridge(const BridgeConfig& config, ControllerSide& side, Mqtt& mqtt, Inbox& inbox);

  // Runs the loop (the broker's socket, the controllers' exchanges, the timers) and acts on
  // the inbox and the clock after each of its turns, until a Stop event or a conflict;
  // then publishes offline and disconnects. Returns the exit code.
  int Run(Loop& loop);
  // One turn of Run's loop at the time now: acts on the events, then on the timers and the
  // poll round that are due. Returns the exit code once the bridge has stopped. Run reads
  // the clock; a test that keeps the time itself calls this with its own.
  std::optional<int> Turn(std::vector<Event> events, Clock::time_point now);
  // When the next timer or poll round is due.
  Clock::time_point Wake() const;
  // The controllers, for another front end (it gets its events and timers through the
  // loop) and for whoever listens to them (metrics).
  Core& Controllers() { return core_; }
  void AddFrontEnd(FrontEnd& front) { fronts_.push_back(&front); }

  // Republishing after Home Assistant's birth is spread over this long.
  static constexpr std::chrono::milliseconds kBirthSpread{3000};
  // A marker that did not come back is sent again after this long.
  static constexpr std::chrono::seconds kSyncRetry{2};
  // The most bridges' availabilities and inventory entries kept from the broker.
  static constexpr std::size_t kMaxSeen = 65536;
  // The exit code when another online bridge serves one of our controllers.
  static constexpr int kConflict = 2;
  // Between the steps of a move from one discovery form to the other, so Home Assistant
  // has taken each step before the next one comes.
  static constexpr std::chrono::milliseconds kMigrationPause{1000};
  // A round trip goes out at most this often per controller (a failure count at once).
  static constexpr std::chrono::seconds kRoundTripEvery{60};
  // Bulk publishing (everything of every controller at a connection or after Home
  // Assistant's birth, the steps of a move between discovery forms) goes out a step at a
  // time, each only while fewer publishes than this wait for the broker's
  // acknowledgement: the client holds every unacknowledged one, and at 10 000 controllers
  // the whole burst at once came to over 100 MB.
  static constexpr std::size_t kPublishWindow = 256;
  // What the inventory says of a controller's discovery form.
  static constexpr const char* kEntityMark = "1";  // as earlier versions wrote it
  static constexpr const char* kDeviceMark = "device";

 private:
  enum class Phase { Offline, Claiming, Cleaning, Running };
  // One retained topic of ours that another client overwrote.
  struct Guard {
    Clock::time_point last{};
    std::chrono::seconds backoff{0};
    bool pending = false;
  };

  // CoreListener
  void Read(std::size_t index, const ControllerState& before) override;
  void OnlineChanged(std::size_t index) override;
  void JobEnded(std::size_t index) override;

  void Handle(Event& event);
  void OnConnected();
  void OnMessage(const MqttMessage& message);
  void OnCommand(const SetTopic& set, std::size_t index, const MqttMessage& message);
  void OnClaim(const std::string& controller, const MqttMessage& message);
  void OnBirth(const MqttMessage& message);
  void OnSync();
  void SendSync();
  void Claim();
  void Clean();
  void Publish(const std::string& topic, const std::string& payload, bool retain);
  // What this bridge holds on one of its retained topics; nothing when not ours or unknown.
  std::optional<std::string> Expected(const std::string& topic) const;
  void Overwritten(const MqttMessage& message);
  void Reassert(const std::string& topic);
  void At(Clock::time_point when, std::function<void()> task);
  // A step of bulk publishing, run in turn while the broker keeps up (kPublishWindow);
  // dropped if the connection it was queued on has ended by then.
  void Paced(std::function<void()> step);
  // Paced once the time has come.
  void PacedAt(Clock::time_point when, std::function<void()> step);
  void RunPaced();
  // Everything of one controller at a connection, once: its inventory entry when it had
  // none, then all of it, then a move to the configured discovery form when it needs one.
  // Until then nothing of it goes out on its own: all of it comes with this.
  void Announce(std::size_t index);
  bool Announced(std::size_t index) const { return !announcing_[index]; }
  // Removes what this bridge published of a controller no longer configured, when the
  // bridge is still its owner; leaves another bridge's alone.
  void Forget(const std::string& name, const std::string& owner);
  void LogLimited(const std::string& kind, const std::string& line);
  struct Limited;
  // Logs how many lines of the kind were left out, if any, and starts counting again.
  void SaySuppressed(const std::string& kind, Limited& limited);
  void Stop(int code);
  // Publishes the states that differ from before (all of them with all), and relay answer
  // (1 to 8) whether it changed or not.
  void PublishStates(std::size_t index, const ControllerState& before, bool all, int answer = 0);
  void PublishAvailability(std::size_t index);
  void PublishAll(std::size_t index);
  // The discovery configs of the controller in that form.
  void PublishConfigs(std::size_t index, DiscoveryForm form);
  // The discovery topics of a controller in that form.
  std::vector<std::string> ConfigTopics(const std::string& name, DiscoveryForm form) const;
  // Moves the controller's entities from one form to the other in the steps Home
  // Assistant documents: the old configs told to migrate, the new ones, the old cleared.
  void Migrate(std::size_t index, DiscoveryForm from);
  void PublishBridgeDevice(const std::vector<std::string>& removed = {});
  // The round trip (when due or forced) and the failure count (when changed).
  void PublishDiagnostics(std::size_t index, bool force);
  void Drain(Event& event);
  void Shutdown();

  const BridgeConfig& config_;
  Mqtt& mqtt_;
  Inbox& inbox_;
  Core core_;
  Topics topics_;
  std::chrono::milliseconds interval_;
  Clock::time_point now_{};
  std::optional<Clock::time_point> nextPoll_;  // nothing: at the first turn

  Phase phase_ = Phase::Offline;
  std::string syncMarker_;
  int syncs_ = 0;
  std::map<std::string, std::string> claims_;     // controller -> identity, as last seen
  std::map<std::string, bool> bridgeOnline_;      // identity -> its availability says online
  std::map<std::string, std::string> inventory_;  // our inventory: controller -> its form
  std::vector<std::string> stale_;                // in the inventory, no longer configured
  std::optional<int> stopWith_;
  // Once stopping: until when the commands under way may run; a second stop ends it.
  std::optional<Clock::time_point> drainUntil_;
  bool stopAtOnce_ = false;
  static constexpr std::chrono::seconds kDrainTime{5};
  std::optional<Clock::time_point> lastBirth_;
  std::map<std::string, Guard> guards_;
  std::multimap<Clock::time_point, std::function<void()>> timers_;
  std::deque<std::function<void()>> paced_;  // this connection's: a new one clears them
  // Per controller: its announcement on this connection is still to come.
  std::vector<bool> announcing_;
  std::mt19937 random_{std::random_device{}()};
  struct Limited {
    Clock::time_point windowStart{};
    int lines = 0;
    int suppressed = 0;
  };
  std::map<std::string, Limited> limited_;
  std::vector<FrontEnd*> fronts_;
  std::uint64_t connection_ = 0;     // counts connections: a step of an older one is dropped
  std::set<std::size_t> migrating_;  // controllers whose configs a migration publishes
  struct Diagnostics {
    std::optional<Clock::time_point> roundTripAt;  // when it last went out
    std::optional<std::uint64_t> failures;         // the count that last went out
  };
  std::vector<Diagnostics> diagnostics_;
  Requests requests_;
};

}  // namespace relaybridge
