#include "RecordingMqtt.h"

#include <string_view>

namespace bridgetest {

bool FilterMatches(const std::string& filter, const std::string& topic) {
  std::string_view f = filter, t = topic;
  while (true) {
    const std::size_t fs = f.find('/'), ts = t.find('/');
    const std::string_view fl = f.substr(0, fs), tl = t.substr(0, ts);
    if (fl == "#") return true;
    if (fl != "+" && fl != tl) return false;
    if (fs == std::string_view::npos || ts == std::string_view::npos) {
      // "a/#" matches "a" as well.
      return fs == ts || (ts == std::string_view::npos && f.substr(fs + 1) == "#");
    }
    f.remove_prefix(fs + 1);
    t.remove_prefix(ts + 1);
  }
}

namespace {

bool Wildcard(const std::string& filter) {
  return filter.find_first_of("+#") != std::string::npos;
}

}  // namespace

bool RecordingMqtt::Subscribed(const std::string& topic, bool fromBridge) const {
  const auto exact = subscriptions_.find(topic);
  if (exact != subscriptions_.end() && !(fromBridge && exact->second)) return true;
  for (const std::string& filter : wildcards_) {
    if (!(fromBridge && subscriptions_.at(filter)) && FilterMatches(filter, topic)) return true;
  }
  return false;
}

bool RecordingMqtt::Publish(const std::string& topic, const std::string& payload, bool retain) {
  if (!connected_) return false;
  published_.push_back({topic, payload, retain});
  if (hold_) ++held_;
  if (retain) Retain(topic, payload);
  if (!dropEchoes_ && Subscribed(topic, true)) handlers_.message({topic, payload, false});
  return true;
}

bool RecordingMqtt::Subscribe(const std::vector<std::string>& filters, bool noLocal) {
  if (!connected_) return false;
  for (const std::string& filter : filters) {
    if (!subscriptions_.count(filter) && Wildcard(filter)) wildcards_.push_back(filter);
    subscriptions_[filter] = noLocal;
    filters_.push_back(filter);
    if (!Wildcard(filter)) {
      const auto retained = retained_.find(filter);
      if (retained != retained_.end()) handlers_.message({filter, retained->second, true});
      continue;
    }
    for (const auto& [topic, payload] : retained_) {
      if (FilterMatches(filter, topic)) handlers_.message({topic, payload, true});
    }
  }
  return true;
}

void RecordingMqtt::Connect() {
  connected_ = true;
  held_ = 0;
  subscriptions_.clear();
  wildcards_.clear();
  filters_.clear();
  handlers_.connected();
}

void RecordingMqtt::Disconnect() {
  connected_ = false;
  handlers_.disconnected();
}

bool RecordingMqtt::Deliver(const std::string& topic, const std::string& payload, bool retain) {
  if (retain) Retain(topic, payload);
  if (!connected_ || !Subscribed(topic, false)) return false;
  handlers_.message({topic, payload, false});
  return true;
}

void RecordingMqtt::Retain(const std::string& topic, const std::string& payload) {
  if (payload.empty()) {
    retained_.erase(topic);
  } else {
    retained_[topic] = payload;
  }
}

std::vector<Publish> RecordingMqtt::Take() {
  std::vector<bridgetest::Publish> taken;
  taken.swap(published_);
  return taken;
}

std::optional<std::string> RecordingMqtt::Retained(const std::string& topic) const {
  const auto it = retained_.find(topic);
  if (it == retained_.end()) return std::nullopt;
  return it->second;
}

}  // namespace bridgetest
