#include "tools/relaybridge/MqttClient.h"

#include <fcntl.h>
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

MqttClient::MqttClient(const MqttConfig& config, const Will& will, MqttHandlers handlers,
                       Loop& loop)
    : config_(config), handlers_(std::move(handlers)), loop_(loop) {
  static LibraryInit init;
  mosq_ = mosquitto_new(config_.clientId.c_str(), true, this);
  if (!mosq_) throw std::runtime_error("cannot create the MQTT client");
  // Not threaded: one thread (the loop's) uses the client at a time, and a publish is
  // written at once rather than left for the next turn of the loop.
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
  started_ = true;
  Connect();
}

// Every try sends the CONNECT properties again: libmosquitto's reconnect would not, and
// only its blocking connect takes them. That one looks the name up and could wait minutes
// for a host that does not answer, so it runs off the loop, after a connect of our own
// that a stop interrupts.
void MqttClient::Connect() {
  retryTimer_ = 0;
  const std::weak_ptr<int> alive = alive_;
  connector_ = std::thread([this, alive] {
    std::string unreachable;
    int rc = MOSQ_ERR_ERRNO;
    if (Reachable(unreachable)) {
      mosquitto_property* properties = nullptr;
      mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE,
                                   static_cast<std::uint32_t>(kMaxPacketBytes));
      rc = mosquitto_connect_bind_v5(mosq_, config_.host.c_str(), config_.port, kKeepAliveSeconds,
                                     nullptr, properties);
      mosquitto_property_free_all(&properties);
      if (rc == MOSQ_ERR_ERRNO) unreachable = std::strerror(errno);
    }
    loop_.Post([this, alive, rc, unreachable] {
      if (alive.lock()) Attempted(rc, unreachable);
    });
  });
}

// On the loop, once the connector has ended.
void MqttClient::Attempted(int rc, const std::string& unreachable) {
  if (connector_.joinable()) connector_.join();
  if (stop_) return;
  if (rc != MOSQ_ERR_SUCCESS) return Lost(false, rc, unreachable);
  Attach();
}

void MqttClient::Attach() {
  socket_ = mosquitto_socket(mosq_);
  const int flags = ::fcntl(socket_, F_GETFL);
  if (flags < 0 || ::fcntl(socket_, F_SETFL, flags | O_NONBLOCK) != 0) {
    const std::string why =
        std::string("cannot make the socket non-blocking: ") + std::strerror(errno);
    mosquitto_disconnect(mosq_);
    socket_ = -1;
    return Lost(false, MOSQ_ERR_ERRNO, why);
  }
  loop_.Watch(socket_, fleet::Reactor::kRead,
              [this](fleet::Reactor::Ready ready) { OnReady(ready); });
  WantWrite();
  miscTimer_ =
      loop_.At(std::chrono::steady_clock::now() + std::chrono::seconds(1), [this] { Misc(); });
}

void MqttClient::OnReady(fleet::Reactor::Ready ready) {
  int rc = MOSQ_ERR_SUCCESS;
  if (ready.readable || ready.failed) rc = mosquitto_loop_read(mosq_, 1);
  if (rc == MOSQ_ERR_SUCCESS && ready.writable && mosquitto_socket(mosq_) >= 0) {
    rc = mosquitto_loop_write(mosq_, 1);
  }
  AfterLibrary(rc);
}

// Keep-alive pings and the broker's silence, once a second.
void MqttClient::Misc() {
  miscTimer_ = 0;
  const int rc = mosquitto_loop_misc(mosq_);
  AfterLibrary(rc);
  if (socket_ >= 0) {
    miscTimer_ =
        loop_.At(std::chrono::steady_clock::now() + std::chrono::seconds(1), [this] { Misc(); });
  }
}

void MqttClient::AfterLibrary(int rc) {
  if (socket_ < 0) return;
  if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(mosq_) == socket_) return WantWrite();
  const int error = errno;
  Detach();
  if (stop_) return;
  if (rc == MOSQ_ERR_SUCCESS) rc = MOSQ_ERR_CONN_LOST;
  // The library closed the socket; say it was lost when it did not.
  if (connected_) OnDisconnect(mosq_, this, rc);
  Lost(true, rc, rc == MOSQ_ERR_ERRNO ? std::strerror(error) : std::string());
}

// Stops watching the socket; the library closes it (or has).
void MqttClient::Detach() {
  if (socket_ >= 0) loop_.Unwatch(socket_);
  socket_ = -1;
  if (miscTimer_ != 0) loop_.Cancel(miscTimer_);
  miscTimer_ = 0;
  if (mosquitto_socket(mosq_) >= 0) mosquitto_disconnect(mosq_);
}

void MqttClient::WantWrite() {
  if (socket_ < 0) return;
  loop_.Change(socket_,
               fleet::Reactor::kRead | (mosquitto_want_write(mosq_) ? fleet::Reactor::kWrite : 0u));
}

// The connection ended or could not be made: the next try after the backoff.
void MqttClient::Lost(bool wasUp, int rc, const std::string& unreachable) {
  // Connections taken away again and again just after they were accepted: most often
  // another client with the same client id (the broker hands it the id each time).
  const bool shortOne = connectedAt_ != std::chrono::steady_clock::time_point{} &&
                        std::chrono::steady_clock::now() - connectedAt_ < std::chrono::seconds(5);
  shortConnections_ = shortOne ? shortConnections_ + 1 : 0;
  connectedAt_ = {};
  const bool hint = shortConnections_ == 3;
  const int pause = backoffSeconds_;
  backoffSeconds_ = std::min(backoffSeconds_ * 2, kMaxBackoffSeconds);
  const std::string why = !unreachable.empty() ? unreachable : mosquitto_strerror(rc);
  Log((wasUp ? "the connection to " : "cannot connect to ") + Where() + ": " + why +
      "; next try in " + std::to_string(pause) + " s");
  if (hint) {
    Log("the broker closed the connection within seconds of accepting it, three times in a "
        "row: does another bridge (or client) use the client id " +
        Quote(config_.clientId) + "? Give each bridge its own bridge_id");
  }
  retryTimer_ = loop_.At(std::chrono::steady_clock::now() + std::chrono::seconds(pause),
                         [this] { Connect(); });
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
        if (stop_) break;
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
  client->connected_ = true;
  client->connectedAt_ = std::chrono::steady_clock::now();
  client->backoffSeconds_ = 1;
  // Whatever was not acknowledged on the old connection never will be.
  client->unacknowledged_.clear();
  Log("connected to the broker at " + client->Where());
  if (client->handlers_.connected) client->handlers_.connected();
}

void MqttClient::OnDisconnect(mosquitto*, void* self, int) {
  auto* client = static_cast<MqttClient*>(self);
  const bool was = client->connected_;
  client->connected_ = false;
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
  client->unacknowledged_.erase(mid);
}

bool MqttClient::Publish(const std::string& topic, const std::string& payload, bool retain) {
  const std::string problem = TopicProblem(topic);
  if (!problem.empty()) {
    Log("not publishing to " + Quote(topic) + ": the topic " + problem);
    return false;
  }
  if (!connected_) return false;
  int mid = 0;
  const int rc = mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                   payload.data(), 1, retain);
  if (rc != MOSQ_ERR_SUCCESS) {
    Log("cannot publish to " + Quote(topic) + ": " + mosquitto_strerror(rc));
    return false;
  }
  unacknowledged_.insert(mid);
  WantWrite();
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
  WantWrite();
  return ok;
}

bool MqttClient::WaitAcknowledged(int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!unacknowledged_.empty() && connected_ && std::chrono::steady_clock::now() < until) {
    loop_.RunOnce(until);
  }
  return unacknowledged_.empty();
}

void MqttClient::Stop() {
  if (!started_ || stop_) return;
  stop_ = true;
  if (retryTimer_ != 0) loop_.Cancel(retryTimer_);
  retryTimer_ = 0;
  // The connector notices the stop between its waits; a connection it made is closed
  // with the client.
  if (connector_.joinable()) connector_.join();
  if (socket_ < 0) return;
  // A stop waits a moment for the DISCONNECT to go out, never longer.
  mosquitto_disconnect(mosq_);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (mosquitto_socket(mosq_) >= 0 && mosquitto_want_write(mosq_) &&
         std::chrono::steady_clock::now() < until) {
    WantWrite();
    loop_.RunOnce(until);
  }
  Detach();
}

}  // namespace relaybridge
