#include "tools/relaybridge/MqttClient.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "tools/relaybridge/Log.h"
#include "tools/relaybridge/Topics.h"

namespace relaybridge {

namespace {

constexpr int kKeepAliveSeconds = 30;
constexpr int kMaxBackoffSeconds = 30;

void Check(int rc, const char* what) {
  if (rc != MOSQ_ERR_SUCCESS) {
    throw std::runtime_error(std::string(what) + ": " + mosquitto_strerror(rc));
  }
}

struct LibraryInit {
  LibraryInit() { mosquitto_lib_init(); }
  ~LibraryInit() { mosquitto_lib_cleanup(); }
};

}  // namespace

MqttClient::MqttClient(const MqttConfig& config, const Will& will, MqttHandlers handlers)
    : config_(config), handlers_(std::move(handlers)) {
  static LibraryInit init;
  mosq_ = mosquitto_new(config_.clientId.c_str(), true, this);
  if (!mosq_) throw std::runtime_error("cannot create the MQTT client");
  // Publishes come from the bridge's thread while this client's thread runs the network.
  Check(mosquitto_threaded_set(mosq_, true), "threads");
  Check(mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5), "protocol");
  // Commands and their states are single small packets: send them at once.
  Check(mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1), "TCP_NODELAY");
  const std::string problem = TopicProblem(will.topic);
  if (!problem.empty())
    throw std::runtime_error("last will: the topic " + Quote(will.topic) + " " + problem);
  Check(mosquitto_will_set(mosq_, will.topic.c_str(), static_cast<int>(will.payload.size()),
                           will.payload.data(), 1, true),
        "last will");
  if (!config_.username.empty()) {
    Check(mosquitto_username_pw_set(mosq_, config_.username.c_str(),
                                    config_.password.empty() ? nullptr : config_.password.c_str()),
          "username");
  }
  if (!config_.caFile.empty()) {
    Check(mosquitto_tls_set(mosq_, config_.caFile.c_str(), nullptr, nullptr, nullptr, nullptr),
          ("TLS with " + config_.caFile).c_str());
  }
  mosquitto_connect_callback_set(mosq_, &MqttClient::OnConnect);
  mosquitto_disconnect_callback_set(mosq_, &MqttClient::OnDisconnect);
  mosquitto_message_callback_set(mosq_, &MqttClient::OnMessage);
  mosquitto_publish_callback_set(mosq_, &MqttClient::OnPublish);
}

MqttClient::~MqttClient() {
  Stop();
  mosquitto_destroy(mosq_);
}

std::string MqttClient::Where() const {
  return config_.host + ":" + std::to_string(config_.port);
}

void MqttClient::Start() {
  std::string how = "connecting to the broker at " + Where() + " as " + Quote(config_.clientId);
  if (!config_.username.empty()) {
    how += ", user " + Quote(config_.username) +
           (config_.password.empty() ? " without a password"
                                     : " with the password from " + config_.passwordFile);
  }
  if (!config_.caFile.empty()) how += ", TLS with " + config_.caFile;
  Log(how);
  thread_ = std::thread([this] { Run(); });
}

// A stop waits a moment for the DISCONNECT to go out, never longer.
bool MqttClient::StopOverdue() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return stop_ && (!connected_ || std::chrono::steady_clock::now() > stopDeadline_);
}

void MqttClient::Pause(int seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_for(lock, std::chrono::seconds(seconds), [this] { return stop_; });
}

void MqttClient::Run() {
  while (true) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
    }
    // Every try sends the CONNECT properties again: libmosquitto's reconnect would not,
    // and only its blocking connect takes them. That one could wait minutes for a host
    // that does not answer, so a connect of our own that a stop interrupts goes first.
    std::string unreachable;
    int rc = MOSQ_ERR_ERRNO;
    if (Reachable(unreachable)) {
      mosquitto_property* properties = nullptr;
      mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE,
                                   static_cast<std::uint32_t>(kMaxPacketBytes));
      rc = mosquitto_connect_bind_v5(mosq_, config_.host.c_str(), config_.port, kKeepAliveSeconds,
                                     nullptr, properties);
      mosquitto_property_free_all(&properties);
    }
    int loopRc = rc;
    if (rc == MOSQ_ERR_SUCCESS) {
      // Runs until the connection ends: refused, lost, or closed by Stop.
      do {
        loopRc = mosquitto_loop(mosq_, 100, 1);
      } while (loopRc == MOSQ_ERR_SUCCESS && !StopOverdue());
    }
    int pause = 0;
    bool hint = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      // Connections taken away again and again just after they were accepted: most often
      // another client with the same client id (the broker hands it the id each time).
      const bool shortOne =
          connectedAt_ != std::chrono::steady_clock::time_point{} &&
          std::chrono::steady_clock::now() - connectedAt_ < std::chrono::seconds(5);
      shortConnections_ = shortOne ? shortConnections_ + 1 : 0;
      connectedAt_ = {};
      hint = shortConnections_ == 3;
      pause = backoffSeconds_;
      backoffSeconds_ = std::min(backoffSeconds_ * 2, kMaxBackoffSeconds);
    }
    const std::string why = !unreachable.empty()       ? unreachable
                            : loopRc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno))
                                                       : mosquitto_strerror(loopRc);
    Log((rc == MOSQ_ERR_SUCCESS ? "the connection to " : "cannot connect to ") + Where() + ": " +
        why + "; next try in " + std::to_string(pause) + " s");
    if (hint) {
      Log("the broker closed the connection within seconds of accepting it, three times in a "
          "row: does another bridge (or client) use the client id " +
          Quote(config_.clientId) + "? Give each bridge its own bridge_id");
    }
    Pause(pause);
  }
}

// A TCP connection to the broker that a stop interrupts, given up after 10 s; closed at
// once. False with the reason when none could be made.
bool MqttClient::Reachable(std::string& why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(config_.port);
  const int gai = ::getaddrinfo(config_.host.c_str(), port.c_str(), &hints, &found);
  if (gai != 0) {
    why = ::gai_strerror(gai);
    return false;
  }
  bool reached = false;
  why = "no address";
  for (const addrinfo* a = found; a && !reached; a = a->ai_next) {
    const int fd =
        ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      why = std::strerror(errno);
      continue;
    }
    int error = 0;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      error = errno;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (error == EINPROGRESS) {
        {
          const std::lock_guard<std::mutex> lock(mutex_);
          if (stop_) break;
        }
        if (std::chrono::steady_clock::now() > until) {
          error = ETIMEDOUT;
          break;
        }
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 100) > 0) {
          socklen_t size = sizeof error;
          if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        }
      }
    }
    ::close(fd);
    reached = error == 0;
    if (!reached) why = std::strerror(error == EINPROGRESS ? EINTR : error);
  }
  ::freeaddrinfo(found);
  if (reached) why.clear();
  return reached;
}

void MqttClient::OnConnect(mosquitto*, void* self, int rc) {
  auto* client = static_cast<MqttClient*>(self);
  if (rc != 0) {
    Log("the broker at " + client->Where() +
        " refused the connection: " + mosquitto_connack_string(rc));
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(client->mutex_);
    client->connected_ = true;
    client->connectedAt_ = std::chrono::steady_clock::now();
    client->backoffSeconds_ = 1;
    // Whatever was not acknowledged on the old connection never will be.
    client->unacknowledged_.clear();
    client->earlyAcks_.clear();
  }
  Log("connected to the broker at " + client->Where());
  if (client->handlers_.connected) client->handlers_.connected();
}

void MqttClient::OnDisconnect(mosquitto*, void* self, int) {
  auto* client = static_cast<MqttClient*>(self);
  bool was = false;
  {
    const std::lock_guard<std::mutex> lock(client->mutex_);
    was = client->connected_;
    client->connected_ = false;
  }
  client->wake_.notify_all();
  if (was && client->handlers_.disconnected) client->handlers_.disconnected();
}

void MqttClient::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto* client = static_cast<MqttClient*>(self);
  if (!client->handlers_.message) return;
  const std::string topic = message->topic ? message->topic : "";
  if (message->payloadlen > 0 && static_cast<std::size_t>(message->payloadlen) > kMaxPayloadBytes) {
    // Never queued for the bridge's thread: a flood of them cannot grow the bridge.
    if (client->oversizeLogged_.size() < 1000 && client->oversizeLogged_.insert(topic).second) {
      Log("ignoring a " + std::to_string(message->payloadlen) + "-byte message on " + Quote(topic) +
          " (at most " + std::to_string(kMaxPayloadBytes) +
          " bytes are taken; further ones on this topic are not logged)");
    } else if (client->oversizeLogged_.size() == 1000 &&
               client->oversizeLogged_.insert("").second) {
      Log("oversize messages on 1000 topics so far; further topics are not logged");
    }
    return;
  }
  MqttMessage m;
  m.topic = topic;
  if (message->payload && message->payloadlen > 0) {
    m.payload.assign(static_cast<const char*>(message->payload),
                     static_cast<std::size_t>(message->payloadlen));
  }
  m.retained = message->retain;
  client->handlers_.message(std::move(m));
}

void MqttClient::OnPublish(mosquitto*, void* self, int mid) {
  auto* client = static_cast<MqttClient*>(self);
  {
    const std::lock_guard<std::mutex> lock(client->mutex_);
    if (client->unacknowledged_.erase(mid) == 0) client->earlyAcks_.insert(mid);
  }
  client->wake_.notify_all();
}

bool MqttClient::Publish(const std::string& topic, const std::string& payload, bool retain) {
  const std::string problem = TopicProblem(topic);
  if (!problem.empty()) {
    Log("not publishing to " + Quote(topic) + ": the topic " + problem);
    return false;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!connected_) return false;
  }
  int mid = 0;
  const int rc = mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                   payload.data(), 1, retain);
  if (rc != MOSQ_ERR_SUCCESS) {
    Log("cannot publish to " + Quote(topic) + ": " + mosquitto_strerror(rc));
    return false;
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  if (earlyAcks_.erase(mid) == 0) unacknowledged_.insert(mid);
  return true;
}

bool MqttClient::Subscribe(const std::vector<std::string>& filters, bool noLocal) {
  // A few hundred filters per SUBSCRIBE keep each packet small.
  constexpr std::size_t kPerPacket = 200;
  bool ok = true;
  for (std::size_t at = 0; at < filters.size(); at += kPerPacket) {
    std::vector<char*> list;
    for (std::size_t i = at; i < filters.size() && i < at + kPerPacket; ++i) {
      list.push_back(const_cast<char*>(filters[i].c_str()));
    }
    const int rc =
        mosquitto_subscribe_multiple(mosq_, nullptr, static_cast<int>(list.size()), list.data(), 1,
                                     noLocal ? MQTT_SUB_OPT_NO_LOCAL : 0, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
      Log("cannot subscribe to " + Quote(filters[at]) + (list.size() > 1 ? " and others" : "") +
          ": " + mosquitto_strerror(rc));
      ok = false;
    }
  }
  return ok;
}

bool MqttClient::WaitAcknowledged(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return wake_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
    return unacknowledged_.empty() || !connected_;
  }) && unacknowledged_.empty();
}

void MqttClient::Stop() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    stopDeadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  }
  wake_.notify_all();
  // The network thread sends the DISCONNECT; its loop then ends as the socket closes.
  mosquitto_disconnect(mosq_);
  thread_.join();
}

}  // namespace relaybridge
