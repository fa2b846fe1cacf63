#pragma once
// The bridge itself: polls every controller start-to-start at the interval, publishes
// what it reads, runs commands one at a time per controller, and keeps discovery, states
// and availability on the broker across reconnects. Runs on one thread; everything else
// reaches it through the inbox.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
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

 private:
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
  void OnConfigSeen(Entity entity, const MqttMessage& message);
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
  std::chrono::milliseconds interval_;
  // Controllers no longer configured whose topics were cleared on this connection.
  std::set<std::string> cleared_;
};

const char* ActionName(Action action);

}  // namespace relaybridge
