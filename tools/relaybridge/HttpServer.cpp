#include "tools/relaybridge/HttpServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "tools/relaybridge/Log.h"

namespace relaybridge {

struct HttpServer::Pending {
  HttpRequest request;
  bool tooLarge = false;
  bool posted = false;
  std::optional<HttpResponse> response;
};

namespace {

// The library's lines are mostly about what clients sent (a head too large, a connection
// reset): at most five a minute, the count of the rest said with the next one after it.
void LogFromLibrary(void*, const char* format, va_list args) {
  static std::mutex mutex;
  static std::chrono::steady_clock::time_point windowStart{};
  static int lines = 0, suppressed = 0;
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const std::lock_guard<std::mutex> lock(mutex);
  const auto now = std::chrono::steady_clock::now();
  if (now - windowStart >= std::chrono::minutes(1)) {
    if (suppressed > 0) {
      Log("http: " + std::to_string(suppressed) +
          " more line(s) of the HTTP server were not logged in the last minute");
    }
    windowStart = now;
    lines = suppressed = 0;
  }
  if (++lines > 5) {
    ++suppressed;
    return;
  }
  Log("http: " + text);
}

MHD_Result Queue(MHD_Connection* connection, const HttpResponse& answer) {
  MHD_Response* response = MHD_create_response_from_buffer(
      answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
  for (const auto& [name, value] : answer.headers) {
    MHD_add_response_header(response, name.c_str(), value.c_str());
  }
  const MHD_Result queued =
      answer.status == MHD_HTTP_UNAUTHORIZED
          // The status with WWW-Authenticate: Basic realm="relaybridge".
          ? MHD_queue_basic_auth_fail_response(connection, "relaybridge", response)
          : MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
  MHD_destroy_response(response);
  return queued;
}

HttpResponse Stopping() {
  HttpResponse answer;
  answer.status = MHD_HTTP_SERVICE_UNAVAILABLE;
  answer.body = "the bridge is stopping\n";
  return answer;
}

HttpResponse TooLarge(std::size_t limit) {
  HttpResponse answer;
  answer.status = MHD_HTTP_CONTENT_TOO_LARGE;
  answer.body = "request body over " + std::to_string(limit) + " bytes\n";
  return answer;
}

}  // namespace

struct HttpServer::Callbacks {
  static MHD_Result Access(void* self, MHD_Connection* connection, const char* url,
                           const char* method, const char*, const char* upload,
                           std::size_t* uploadSize, void** state);
  static void Completed(void* self, MHD_Connection* connection, void** state,
                        MHD_RequestTerminationCode) {
    auto& server = *static_cast<HttpServer*>(self);
    // The next request's time starts now (a closed connection is dropped by its notice).
    server.Wait(connection);
    auto* pending = static_cast<Pending*>(*state);
    if (pending == nullptr) return;
    server.Forget(pending);
    delete pending;
    *state = nullptr;
  }
  static void Connection(void* self, MHD_Connection* connection, void**,
                         MHD_ConnectionNotificationCode change) {
    auto& server = *static_cast<HttpServer*>(self);
    if (change == MHD_CONNECTION_NOTIFY_STARTED) {
      server.Wait(connection);
    } else {
      server.waiting_.erase(connection);
    }
  }
  // The request line has come: from now on, running out of time is answered 408.
  static void* RequestLine(void* self, const char*, MHD_Connection* connection) {
    auto& server = *static_cast<HttpServer*>(self);
    const auto it = server.waiting_.find(connection);
    if (it != server.waiting_.end()) it->second.begun = true;
    return nullptr;
  }
};

void HttpServer::Wait(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (info == nullptr) return;
  waiting_[connection] = Waiting{std::chrono::steady_clock::now(), false, info->connect_fd};
}

HttpServer::HttpServer(const HttpServerSettings& settings, Loop& loop, Authenticate authenticate,
                       Handler handler)
    : settings_(settings),
      authenticate_(std::move(authenticate)),
      handler_(std::move(handler)),
      loop_(loop) {
  sockaddr_storage address{};
  const bool v6 = settings_.address.find(':') != std::string::npos;
  if (v6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<std::uint16_t>(settings_.port));
    if (::inet_pton(AF_INET6, settings_.address.c_str(), &in6->sin6_addr) != 1) {
      throw std::runtime_error("bad listen address " + settings_.address);
    }
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(static_cast<std::uint16_t>(settings_.port));
    if (::inet_pton(AF_INET, settings_.address.c_str(), &in4->sin_addr) != 1) {
      throw std::runtime_error("bad listen address " + settings_.address);
    }
  }
  const bool tls = !settings_.cert.empty();
  if (tls && MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
    throw std::runtime_error("this libmicrohttpd has no HTTPS support");
  }
  // No internal thread: the loop drives it through its epoll descriptor.
  unsigned flags = MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
  if (v6) flags |= MHD_USE_IPv6;
  if (tls) flags |= MHD_USE_TLS;
  const MHD_AccessHandlerCallback access = &Callbacks::Access;
  const MHD_RequestCompletedCallback completed = &Callbacks::Completed;
  const MHD_LogCallback logger = &LogFromLibrary;
  const MHD_NotifyConnectionCallback connection = &Callbacks::Connection;
  void* (*requestLine)(void*, const char*, MHD_Connection*) = &Callbacks::RequestLine;
  // A function and its closure: the function as the number, as the library asks.
  const auto call = [this](MHD_OPTION option, auto function) {
    return MHD_OptionItem{option, reinterpret_cast<intptr_t>(function), this};
  };
  const auto number = [](MHD_OPTION option, std::size_t value) {
    return MHD_OptionItem{option, static_cast<intptr_t>(value), nullptr};
  };
  std::vector<MHD_OptionItem> options = {
      {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(logger), nullptr},
      {MHD_OPTION_SOCK_ADDR, 0, &address},
      number(MHD_OPTION_CONNECTION_LIMIT, settings_.connections),
      number(MHD_OPTION_CONNECTION_MEMORY_LIMIT, settings_.connectionMemory),
      // A backstop only: each request's own deadline comes first (see Expire).
      number(MHD_OPTION_CONNECTION_TIMEOUT, static_cast<std::size_t>(settings_.timeoutS) + 1),
      call(MHD_OPTION_NOTIFY_COMPLETED, completed),
      call(MHD_OPTION_NOTIFY_CONNECTION, connection),
      call(MHD_OPTION_URI_LOG_CALLBACK, requestLine),
  };
  if (tls) {
    options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(settings_.cert.c_str())});
    options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(settings_.key.c_str())});
  }
  options.push_back({MHD_OPTION_END, 0, nullptr});
  errno = 0;
  daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, access, this, MHD_OPTION_ARRAY,
                             options.data(), MHD_OPTION_END);
  const int error = errno;
  const std::string where = (v6 ? "[" + settings_.address + "]" : settings_.address) + ":" +
                            std::to_string(settings_.port);
  if (daemon_ == nullptr) {
    throw std::runtime_error("cannot listen for HTTP on " + where +
                             (error != 0 ? std::string(": ") + std::strerror(error) : ""));
  }
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info != nullptr ? info->port : settings_.port;
  const MHD_DaemonInfo* epoll = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD);
  if (epoll == nullptr || epoll->epoll_fd < 0) {
    MHD_stop_daemon(daemon_);
    throw std::runtime_error("the HTTP server on " + where + " gives no epoll descriptor");
  }
  epollFd_ = epoll->epoll_fd;
  loop_.Watch(epollFd_, fleet::Reactor::kRead, [this](fleet::Reactor::Ready) { Run(); });
  Schedule();
}

HttpServer::~HttpServer() {
  loop_.Unwatch(epollFd_);
  loop_.Cancel(timer_);
  timer_ = 0;
  stopping_ = true;
  const auto left = suspended_;
  for (const auto& entry : left) Respond(entry.first, Stopping());
  // Stopping closes every connection: the answers given would be lost. The loop no longer
  // runs, so the server is run here until they are out, or for at most kFlush.
  const auto until = std::chrono::steady_clock::now() + kFlush;
  while (!answering_.empty()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) break;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    MHD_UNSIGNED_LONG_LONG due = 0;
    if (MHD_get_timeout(daemon_, &due) == MHD_YES) wait = std::min<long long>(wait, due);
    pollfd ready{epollFd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(wait)) < 0 && errno != EINTR) break;
    MHD_run(daemon_);
  }
  MHD_stop_daemon(daemon_);
}

void HttpServer::Run() {
  if (running_) return;
  running_ = true;
  Expire();
  MHD_run(daemon_);
  running_ = false;
  Schedule();
}

void HttpServer::Schedule() {
  loop_.Cancel(timer_);
  timer_ = 0;
  if (stopping_) return;
  auto when = fleet::Reactor::Clock::time_point::max();
  MHD_UNSIGNED_LONG_LONG due = 0;
  if (MHD_get_timeout(daemon_, &due) == MHD_YES) {
    when = fleet::Reactor::Clock::now() + std::chrono::milliseconds(due);
  }
  for (const auto& [connection, waiting] : waiting_) {
    when = std::min(when, waiting.since + std::chrono::seconds(settings_.timeoutS));
  }
  if (when == fleet::Reactor::Clock::time_point::max()) return;  // nothing to time
  timer_ = loop_.At(when, [this] {
    timer_ = 0;
    Run();
  });
}

// libmicrohttpd closes a connection only when it has been idle for its timeout, and then
// without an answer: a client sending a byte now and then would hold it for ever. Past its
// time a request begun is answered 408 here, the way the library would answer; the socket
// is shut down, and the library closes the connection at its next run. Nothing else is
// written to a connection still reading its request. Over HTTPS the answer would have to
// go through the library's TLS session: the connection is only closed.
void HttpServer::Expire() {
  const auto now = std::chrono::steady_clock::now();
  const bool tls = !settings_.cert.empty();
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    const Waiting& w = it->second;
    if (now < w.since + std::chrono::seconds(settings_.timeoutS)) {
      ++it;
      continue;
    }
    if (w.begun && !tls) {
      static const std::string kAnswer =
          "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Type: text/plain\r\n"
          "Content-Length: 41\r\n\r\nthe request did not come in full in time\n";
      // Best effort: a full socket buffer drops it, and the connection ends all the same.
      [[maybe_unused]] const ssize_t sent =
          ::send(w.fd, kAnswer.data(), kAnswer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    ::shutdown(w.fd, SHUT_RDWR);
    it = waiting_.erase(it);
  }
}

void HttpServer::Respond(std::uint64_t id, HttpResponse response) {
  const auto it = suspended_.find(id);
  if (it == suspended_.end()) return;
  it->second.second->response = std::move(response);
  MHD_Connection* connection = it->second.first;
  answering_.insert(it->second.second);
  suspended_.erase(it);
  MHD_resume_connection(connection);
  if (stopping_) return;  // the destructor runs the server itself
  // The answer goes out now, not at the loop's next turn.
  if (!running_) {
    Run();
  } else {
    loop_.Cancel(timer_);
    timer_ = loop_.At(fleet::Reactor::Clock::now(), [this] {
      timer_ = 0;
      Run();
    });
  }
}

MHD_Result HttpServer::Callbacks::Access(void* self, MHD_Connection* connection, const char* url,
                                         const char* method, const char*, const char* upload,
                                         std::size_t* uploadSize, void** state) {
  HttpServer& server = *static_cast<HttpServer*>(self);
  auto* pending = static_cast<Pending*>(*state);
  if (pending == nullptr) {
    pending = new Pending;
    *state = pending;
    pending->request.method = method;
    pending->request.path = url;
    // A body announced too long is refused before it is read.
    const char* length =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (length != nullptr && std::strtoull(length, nullptr, 10) > server.settings_.maxBody) {
      pending->tooLarge = true;
      server.Arrived(connection);
      return Queue(connection, TooLarge(server.settings_.maxBody));
    }
    return MHD_YES;
  }
  if (*uploadSize != 0) {
    // A chunked body has no length up front: it is cut off here.
    if (!pending->tooLarge) {
      if (pending->request.body.size() + *uploadSize > server.settings_.maxBody) {
        pending->tooLarge = true;
        pending->request.body.clear();
      } else {
        pending->request.body.append(upload, *uploadSize);
      }
    }
    *uploadSize = 0;
    return MHD_YES;
  }
  server.Arrived(connection);
  if (pending->response) return Queue(connection, *pending->response);
  if (pending->tooLarge) return Queue(connection, TooLarge(server.settings_.maxBody));
  if (pending->posted) return MHD_YES;
  server.OnRequest(connection, *pending);
  // Not handed on: the server is stopping and answered at once.
  if (pending->response) return Queue(connection, *pending->response);
  return MHD_YES;
}

void HttpServer::OnRequest(MHD_Connection* connection, Pending& pending) {
  HttpRequest& request = pending.request;
  request.credentials = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                    MHD_HTTP_HEADER_AUTHORIZATION) != nullptr;
  char* password = nullptr;
  char* user = MHD_basic_auth_get_username_password(connection, &password);
  if (user != nullptr) {
    // A good hash takes its time on purpose; the check given caches the passwords that
    // matched, so only the first request of a user, and a wrong password, pay for it.
    request.user = authenticate_(user, password != nullptr ? password : "");
    MHD_free(user);
    if (password != nullptr) {
      std::memset(password, 0, std::strlen(password));
      MHD_free(password);
    }
  }
  // Nothing may be suspended once the destructor has resumed the rest: libmicrohttpd
  // cannot stop with a suspended connection.
  if (stopping_) {
    pending.response = Stopping();
    return;
  }
  pending.posted = true;
  const std::uint64_t id = nextId_++;
  suspended_.emplace(id, std::make_pair(connection, &pending));
  MHD_suspend_connection(connection);
  request.id = id;
  handler_(request);
}

// The request's end: answered, or its connection closed while suspended (the server
// stopping), when no one answers it.
void HttpServer::Forget(Pending* pending) {
  answering_.erase(pending);
  for (auto it = suspended_.begin(); it != suspended_.end(); ++it) {
    if (it->second.second == pending) {
      suspended_.erase(it);
      return;
    }
  }
}

}  // namespace relaybridge
