#pragma once
// The bridge itself: polls every controller start-to-start at the interval, publishes
// what it reads, runs commands one at a time per controller, and keeps discovery, states
// and availability on the broker across reconnects. Runs on one thread; everything else
// reaches it through the inbox.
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
#include "tools/relaybridge/Inbox.h"
#include "tools/relaybridge/MqttClient.h"
#include "tools/relaybridge/Topics.h"

namespace relaybridge {

class Bridge {
 public:
  Bridge(const BridgeConfig& config, ControllerSide& side, MqttClient& client, Inbox& inbox);

  // Acts on the inbox and the poll clock until a Stop event; then publishes offline and
  // disconnects. Returns the exit code.
  int Run();

  // How many commands may wait behind a running job on one controller; more are refused.
  static constexpr std::size_t kMaxWaiting = 16;
  // Republishing after Home Assistant's birth is spread over this long.
  static constexpr std::chrono::milliseconds kBirthSpread{3000};
  // The most bridges' availabilities and inventory entries kept from the broker.
  static constexpr std::size_t kMaxSeen = 65536;
  // The exit code when another online bridge serves one of our controllers.
  static constexpr int kConflict = 2;

 private:
  using Clock = std::chrono::steady_clock;
  enum class Phase { Offline, Claiming, Cleaning, Running };
  // One retained topic of ours that another client overwrote.
  struct Guard {
    Clock::time_point last{};
    std::chrono::seconds backoff{0};
    bool pending = false;
  };
  struct Unit {
    const ControllerConfig* config = nullptr;
    bool busy = false;
    std::optional<bool> online;  // nothing before the first poll ended
    std::optional<std::uint8_t> inputs, outputs;
    std::deque<Job> waiting;  // commands behind the running job, in arrival order
  };

  void Handle(Event& event);
  void Tick();
  void Start(const std::vector<Job>& jobs);
  void Finished(const Job& job, const Outcome& outcome);
  void OnConnected();
  void OnMessage(const MqttMessage& message);
  void OnCommand(const MqttMessage& message);
  void OnClaim(const std::string& controller, const MqttMessage& message);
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
  void Stop(int code);
  void Refuse(std::size_t index, const Job& job, const std::string& why);
  void SetOnline(std::size_t index, bool online, const std::string& why);
  // Publishes the states that changed (all of them with all), and relay answer (1 to 8)
  // whether it changed or not.
  void PublishBytes(std::size_t index, std::optional<std::uint8_t> inputs,
                    std::optional<std::uint8_t> outputs, bool all, int answer = 0);
  void PublishRelay(std::size_t index, int channel);
  void PublishAll(std::size_t index);
  void Shutdown();
  std::optional<std::size_t> Find(const std::string& name) const;

  const BridgeConfig& config_;
  ControllerSide& side_;
  MqttClient& client_;
  Inbox& inbox_;
  Topics topics_;
  std::vector<Unit> units_;
  std::map<std::string, std::size_t> byName_;
  std::chrono::milliseconds interval_;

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

const char* ActionName(Action action);

}  // namespace relaybridge
