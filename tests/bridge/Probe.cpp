#include "Probe.h"

#include <mosquitto.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace bridgetest {

namespace {

struct LibraryInit {
  LibraryInit() { mosquitto_lib_init(); }
};

std::string NextId() {
  static std::atomic<int> next{0};
  return "probe-" + std::to_string(::getpid()) + "-" + std::to_string(next++);
}

}  // namespace

template <typename Pred>
bool Probe::Until(std::chrono::milliseconds wait, Pred pred) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, wait, pred);
}

Probe::Probe(int port, const std::vector<std::string>& filters, const std::optional<Login>& login) {
  static LibraryInit init;
  const std::string id = NextId();
  syncTopic_ = "probe-sync/" + id;
  mosq_ = mosquitto_new(id.c_str(), true, this);
  mosquitto_message_callback_set(mosq_, &Probe::OnMessage);
  mosquitto_connect_callback_set(mosq_, &Probe::OnConnect);
  mosquitto_subscribe_callback_set(mosq_, &Probe::OnSubscribe);
  mosquitto_publish_callback_set(mosq_, &Probe::OnPublish);
  if (login) mosquitto_username_pw_set(mosq_, login->user.c_str(), login->password.c_str());
  if (mosquitto_connect(mosq_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
      mosquitto_loop_start(mosq_) != MOSQ_ERR_SUCCESS) {
    throw std::runtime_error("the probe cannot connect to port " + std::to_string(port));
  }
  if (!Until(5000ms, [this] { return connected_; })) throw std::runtime_error("no CONNACK");
  std::vector<std::string> all = filters;
  all.push_back(syncTopic_);
  for (const std::string& filter : all) {
    int mid = 0;
    mosquitto_subscribe(mosq_, &mid, filter.c_str(), 1);
    if (!Until(5000ms, [this, mid] {
          return std::find(acked_.begin(), acked_.end(), mid) != acked_.end();
        })) {
      throw std::runtime_error("no SUBACK for " + filter);
    }
  }
  Sync();
}

Probe::~Probe() {
  mosquitto_disconnect(mosq_);
  mosquitto_loop_stop(mosq_, false);
  mosquitto_destroy(mosq_);
}

void Probe::OnConnect(mosquitto*, void* self, int rc) {
  auto* probe = static_cast<Probe*>(self);
  {
    const std::lock_guard<std::mutex> lock(probe->mutex_);
    probe->connected_ = rc == 0;
  }
  probe->changed_.notify_all();
}

void Probe::OnSubscribe(mosquitto*, void* self, int mid, int, const int*) {
  OnPublish(nullptr, self, mid);
}

void Probe::OnPublish(mosquitto*, void* self, int mid) {
  auto* probe = static_cast<Probe*>(self);
  {
    const std::lock_guard<std::mutex> lock(probe->mutex_);
    probe->acked_.push_back(mid);
  }
  probe->changed_.notify_all();
}

void Probe::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto* probe = static_cast<Probe*>(self);
  Received r;
  r.topic = message->topic;
  if (message->payloadlen > 0) {
    r.payload.assign(static_cast<const char*>(message->payload),
                     static_cast<std::size_t>(message->payloadlen));
  }
  r.retained = message->retain;
  {
    const std::lock_guard<std::mutex> lock(probe->mutex_);
    probe->last_[r.topic] = r.payload;
    ++probe->counts_[r.topic];
    probe->all_.push_back(std::move(r));
  }
  probe->changed_.notify_all();
}

void Probe::Publish(const std::string& topic, const std::string& payload, bool retain) {
  int mid = 0;
  if (mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                        payload.data(), 1, retain) != MOSQ_ERR_SUCCESS ||
      !Until(5000ms, [this, mid] {
        return std::find(acked_.begin(), acked_.end(), mid) != acked_.end();
      })) {
    throw std::runtime_error("cannot publish to " + topic);
  }
}

// The broker keeps the order of what it sends one client: once our own marker is back,
// everything queued before it has arrived.
void Probe::Sync() {
  const std::string marker = std::to_string(++syncs_);
  Publish(syncTopic_, marker);
  if (!WaitFor(syncTopic_, marker)) throw std::runtime_error("the probe's marker did not return");
}

std::optional<std::string> Probe::Last(const std::string& topic) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = last_.find(topic);
  if (it == last_.end()) return std::nullopt;
  return it->second;
}

bool Probe::WaitFor(const std::string& topic, const std::string& payload,
                    std::chrono::milliseconds wait) {
  return Until(wait, [&] {
    const auto it = last_.find(topic);
    return it != last_.end() && it->second == payload;
  });
}

bool Probe::WaitForCount(const std::string& topic, std::size_t count,
                         std::chrono::milliseconds wait) {
  return Until(wait, [&] { return counts_[topic] >= count; });
}

std::size_t Probe::Count(const std::string& topic) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return counts_[topic];
}

std::vector<Received> Probe::All() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return all_;
}

std::map<std::string, std::string> Probe::Current() {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::map<std::string, std::string> current;
  for (const auto& [topic, payload] : last_) {
    if (!payload.empty() && topic.rfind("probe-sync/", 0) != 0) current[topic] = payload;
  }
  return current;
}

}  // namespace bridgetest
