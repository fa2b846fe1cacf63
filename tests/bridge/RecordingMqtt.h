#pragma once
// The bridge's broker connection in the test's own process: records every publish and
// subscription, and delivers what the test publishes as another client would, through the
// bridge's own handlers. It keeps what a broker would keep of retained messages (so a
// subscription brings them) and sends a subscriber its own publishes back unless it asked
// for no local echo. Everything runs on the test's thread.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/relaybridge/Mqtt.h"

namespace bridgetest {

struct Publish {
  std::string topic;
  std::string payload;
  bool retain = false;
  bool operator==(const Publish&) const = default;
};

class RecordingMqtt : public relaybridge::Mqtt {
 public:
  explicit RecordingMqtt(relaybridge::MqttHandlers handlers) : handlers_(std::move(handlers)) {}

  void Start() override { started_ = true; }
  bool Publish(const std::string& topic, const std::string& payload, bool retain) override;
  bool Subscribe(const std::vector<std::string>& filters, bool noLocal) override;
  bool WaitAcknowledged(int) override { return connected_; }
  std::size_t Unacknowledged() const override { return held_; }
  void Stop() override { stopped_ = true; }

  // A new clean session: the bridge's subscriptions are gone.
  void Connect();
  void Disconnect();
  // Another client publishes. False when none of the bridge's subscriptions takes it.
  bool Deliver(const std::string& topic, const std::string& payload, bool retain = false);
  // A retained message another client left on the broker before now.
  void Retain(const std::string& topic, const std::string& payload);
  // A broker whose queue for the bridge is full drops what the bridge sends itself.
  void DropEchoes(bool drop) { dropEchoes_ = drop; }
  // A broker that acknowledges nothing until Acknowledge (else every publish at once).
  void HoldAcknowledgements(bool hold) { hold_ = hold; }
  void Acknowledge() { held_ = 0; }

  // Everything published since the start (or the last Take), in order.
  const std::vector<bridgetest::Publish>& Published() const { return published_; }
  std::vector<bridgetest::Publish> Take();
  // The retained message on the topic now; nothing when there is none.
  std::optional<std::string> Retained(const std::string& topic) const;
  const std::vector<std::string>& Filters() const { return filters_; }
  bool Stopped() const { return stopped_; }

 private:
  bool Subscribed(const std::string& topic, bool fromBridge) const;

  relaybridge::MqttHandlers handlers_;
  bool started_ = false, stopped_ = false, connected_ = false, dropEchoes_ = false, hold_ = false;
  std::size_t held_ = 0;
  // Filter to its no-local option (a filter subscribed again takes the new options, as
  // MQTT says); those with wildcards also listed apart, so a topic is found without
  // trying every filter.
  std::map<std::string, bool> subscriptions_;
  std::vector<std::string> wildcards_;
  std::vector<std::string> filters_;  // every filter subscribed to on this connection
  std::map<std::string, std::string> retained_;
  std::vector<bridgetest::Publish> published_;
};

// Whether an MQTT topic filter ("+" one level, "#" the rest) matches the topic.
bool FilterMatches(const std::string& filter, const std::string& topic);

}  // namespace bridgetest
