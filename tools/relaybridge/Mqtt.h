#pragma once
// What the bridge needs of its broker connection: publish, subscribe, wait for the
// acknowledgements, and three handlers for what happens on the connection. MqttClient is
// the one on libmosquitto; the bridge's logic knows this interface only, so a test can put
// one in its place that records every publish and hands the bridge messages.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace relaybridge {

struct MqttMessage {
  std::string topic;
  std::string payload;
  bool retained = false;  // delivered from the broker's store, not as it was published
};

// Called on any thread; the bridge's own thread acts on them (see Inbox.h).
struct MqttHandlers {
  std::function<void()> connected;  // each time a connection is accepted
  std::function<void()> disconnected;
  std::function<void(MqttMessage)> message;
};

class Mqtt {
 public:
  virtual ~Mqtt() = default;

  // Connects, and connects again whenever the connection is lost, until Stop.
  virtual void Start() = 0;
  // QoS 1. Nothing is queued while disconnected: false then, and the caller republishes
  // what it holds after the next connection.
  virtual bool Publish(const std::string& topic, const std::string& payload, bool retain) = 0;
  // QoS 1. noLocal (MQTT 5): the broker does not send this client its own publishes back,
  // so what arrives on the bridge's own topics is another client's write.
  virtual bool Subscribe(const std::vector<std::string>& filters, bool noLocal) = 0;
  // Waits until the broker acknowledged every publish so far, or the time is up.
  virtual bool WaitAcknowledged(int timeoutMs) = 0;
  // Publishes of this connection the broker has not acknowledged yet: the client holds
  // each of them (topic, payload, packet) until then.
  virtual std::size_t Unacknowledged() const = 0;
  // Disconnects cleanly (no last will).
  virtual void Stop() = 0;
};

}  // namespace relaybridge
