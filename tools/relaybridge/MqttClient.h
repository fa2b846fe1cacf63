#pragma once
// The broker connection on Debian's libmosquitto: MQTT 5 with a maximum packet size (the
// broker drops anything larger for this client), a last will, reconnecting with backoff,
// publish, subscribe, TLS with a CA file, username and password. A thread of its own runs
// the network; the handlers run on it. Topics are checked before they go out.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tools/relaybridge/Config.h"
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
  MqttClient(const MqttConfig& config, const Will& will, MqttHandlers handlers);
  ~MqttClient() override;
  MqttClient(const MqttClient&) = delete;
  MqttClient& operator=(const MqttClient&) = delete;

  // Starts the network thread; it connects and reconnects until Stop.
  void Start() override;
  bool Publish(const std::string& topic, const std::string& payload, bool retain) override;
  bool Subscribe(const std::vector<std::string>& filters, bool noLocal) override;

  // The largest packet the broker may send this client, and the largest payload the
  // bridge takes from one (every payload it expects is a word); larger ones are logged
  // once per topic and dropped on the network thread.
  static constexpr int kMaxPacketBytes = 128 * 1024;
  static constexpr std::size_t kMaxPayloadBytes = 256;
  bool WaitAcknowledged(int timeoutMs) override;
  // Also ends the network thread.
  void Stop() override;

 private:
  static void OnConnect(mosquitto*, void* self, int rc);
  static void OnDisconnect(mosquitto*, void* self, int rc);
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
  static void OnPublish(mosquitto*, void* self, int mid);
  void Run();
  bool Reachable(std::string& why);
  void Pause(int seconds);
  bool StopOverdue();
  std::string Where() const;

  MqttConfig config_;
  MqttHandlers handlers_;
  mosquitto* mosq_ = nullptr;
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::chrono::steady_clock::time_point stopDeadline_;
  bool connected_ = false;
  int backoffSeconds_ = 1;
  std::chrono::steady_clock::time_point connectedAt_;
  int shortConnections_ = 0;  // in a row, each lost within seconds of its CONNACK
  // QoS 1 message ids sent and not yet acknowledged; acknowledgements that overtook the
  // publish call that sent them.
  std::set<int> unacknowledged_, earlyAcks_;
  // Topics of oversize messages already logged (network thread only), bounded.
  std::set<std::string> oversizeLogged_;
};

}  // namespace relaybridge
