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
#include "tools/relaybridge/Inbox.h"
#include "tools/relaybridge/Loop.h"
#include "tools/relaybridge/Mqtt.h"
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

  // Republishing after Home Assistant's birth is spread over this long.
  static constexpr std::chrono::milliseconds kBirthSpread{3000};
  // A marker that did not come back is sent again after this long.
  static constexpr std::chrono::seconds kSyncRetry{2};
  // The most bridges' availabilities and inventory entries kept from the broker.
  static constexpr std::size_t kMaxSeen = 65536;
  // The exit code when another online bridge serves one of our controllers.
  static constexpr int kConflict = 2;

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
  std::map<std::string, std::string> claims_;  // controller -> identity, as last seen
  std::map<std::string, bool> bridgeOnline_;   // identity -> its availability says online
  std::set<std::string> inventory_;            // our inventory's controllers, as seen
  std::vector<std::string> stale_;             // in the inventory, no longer configured
  std::optional<int> stopWith_;
  std::optional<Clock::time_point> lastBirth_;
  std::map<std::string, Guard> guards_;
  std::multimap<Clock::time_point, std::function<void()>> timers_;
  std::mt19937 random_{std::random_device{}()};
  struct Limited {
    Clock::time_point windowStart{};
    int lines = 0;
    int suppressed = 0;
  };
  std::map<std::string, Limited> limited_;
};

}  // namespace relaybridge
