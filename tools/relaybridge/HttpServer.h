#pragma once
// The bridge's HTTP listener on libmicrohttpd. It reads each request (size-bounded), checks
// its credentials, suspends the connection and hands the request on; the answer, given
// later from any thread with Respond, resumes it. Nothing of the API is decided here.
//
// libmicrohttpd runs its own polling thread for now (MHD_USE_INTERNAL_POLLING_THREAD).
// Everything the bridge asks of it goes through this class, so moving it onto the bridge's
// one poll loop later (MHD_get_fdset2 / MHD_get_timeout / MHD_run_from_select, or
// MHD_USE_EPOLL with MHD_DAEMON_INFO_EPOLL_FD) changes this file only.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "tools/relaybridge/HttpRequest.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace relaybridge {

struct HttpServerSettings {
  std::string address = "127.0.0.1";         // numeric IPv4 or IPv6
  int port = 8480;                           // 0: any free port (see Port)
  std::string cert, key;                     // PEM; both set: HTTPS
  int timeoutS = 10;                         // an idle connection is closed after this long
  unsigned connections = 64;                 // more are not accepted until one ends
  std::size_t connectionMemory = 32 * 1024;  // per connection: the header must fit in it
  std::size_t maxBody = 4096;                // a longer body is answered 413
};

class HttpServer {
 public:
  // Runs on the server's thread for each request with credentials: the user, when the
  // password is right.
  using Authenticate =
      std::function<std::optional<std::string>(const std::string& user, const std::string& pass)>;
  // Runs on the server's thread with each request read; it is answered with Respond.
  using Handler = std::function<void(HttpRequest)>;

  // Listens at once; throws std::runtime_error when it cannot.
  HttpServer(const HttpServerSettings& settings, Authenticate authenticate, Handler handler);
  // Answers what is still waiting with 503, lets the answers given go out (for at most
  // kFlush), then stops listening.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int Port() const { return port_; }
  static constexpr std::chrono::milliseconds kFlush{2000};
  // Any thread. An id already answered (or never given) is ignored.
  void Respond(std::uint64_t id, HttpResponse response);

  struct Pending;
  struct Callbacks;  // libmicrohttpd's, with its own signatures

 private:
  // The request read in full: its credentials checked, its connection suspended, handed on.
  void OnRequest(MHD_Connection* connection, Pending& pending);
  void Forget(Pending* pending);

  HttpServerSettings settings_;
  Authenticate authenticate_;
  Handler handler_;
  MHD_Daemon* daemon_ = nullptr;
  int port_ = 0;
  std::mutex mutex_;
  bool stopping_ = false;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, std::pair<MHD_Connection*, Pending*>> suspended_;
  std::set<const Pending*> answering_;  // resumed with an answer not yet sent out
  std::condition_variable answered_;
};

}  // namespace relaybridge
