#pragma once
// The broker connection on Debian's libmosquitto: MQTT 5 with a maximum packet size (the
// broker drops anything larger for this client), a last will, reconnecting with backoff,
// publish, subscribe, TLS with a CA file, username and password. Topics are checked
// before they go out.
//
// The connection lives on the bridge's loop: its socket is watched there, keep-alive and
// the reconnect backoff are the loop's timers, and the handlers run on the loop's thread.
// Only the connect itself (the name lookup, the TCP and TLS handshakes, which block) runs
// on a short-lived thread of its own, which hands the connected socket to the loop.

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tools/relaybridge/Config.h"
#include "tools/relaybridge/Loop.h"
#include "tools/relaybridge/Mqtt.h"

struct mosquitto;
struct mosquitto_message;

namespace relaybridge {

struct Will {
  std::string topic;
  std::string payload;
};

class MqttClient : public Mqtt {
 public:
  // Throws std::runtime_error when libmosquitto cannot be set up with this configuration.
  MqttClient(const MqttConfig& config, const Will& will, MqttHandlers handlers, Loop& loop);
  ~MqttClient() override;
  MqttClient(const MqttClient&) = delete;
  MqttClient& operator=(const MqttClient&) = delete;

  // Connects, and reconnects, from the loop until Stop.
  void Start() override;
  bool Publish(const std::string& topic, const std::string& payload, bool retain) override;
  bool Subscribe(const std::vector<std::string>& filters, bool noLocal) override;

  // The largest packet the broker may send this client, and the largest payload the
  // bridge takes from one (every payload it expects is a word); larger ones are logged
  // once per topic and dropped as they arrive.
  static constexpr int kMaxPacketBytes = 128 * 1024;
  static constexpr std::size_t kMaxPayloadBytes = 256;
  // Runs the loop until the broker acknowledged, or the time is up.
  bool WaitAcknowledged(int timeoutMs) override;
  std::size_t Unacknowledged() const override { return unacknowledged_.size(); }
  // Sends the DISCONNECT, running the loop a moment for it to go out.
  void Stop() override;

 private:
  static void OnConnect(mosquitto*, void* self, int rc);
  static void OnDisconnect(mosquitto*, void* self, int rc);
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
  static void OnPublish(mosquitto*, void* self, int mid);
  void Connect();
  void Attempted(int rc, const std::string& unreachable);
  void Attach();
  void OnReady(fleet::Reactor::Ready ready);
  void Misc();
  // After the library ran: the connection still up, or lost (rc says why).
  void AfterLibrary(int rc);
  void Detach();
  void Lost(bool wasUp, int rc, const std::string& unreachable);
  void WantWrite();
  bool Reachable(std::string& why);
  std::string Where() const;

  MqttConfig config_;
  MqttHandlers handlers_;
  Loop& loop_;
  mosquitto* mosq_ = nullptr;
  std::thread connector_;
  // Asked by the connector between its tries; set on the loop.
  std::atomic<bool> stop_{false};
  bool started_ = false;
  int socket_ = -1;  // watched on the loop while connected
  fleet::Reactor::TimerId miscTimer_ = 0, retryTimer_ = 0;
  bool connected_ = false;
  int backoffSeconds_ = 1;
  std::chrono::steady_clock::time_point connectedAt_;
  int shortConnections_ = 0;  // in a row, each lost within seconds of its CONNACK
  // QoS 1 message ids sent and not yet acknowledged.
  std::set<int> unacknowledged_;
  // Topics of oversize messages already logged, bounded.
  std::set<std::string> oversizeLogged_;
  // The connector's result, posted to the loop, is taken only while this client lives.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace relaybridge
