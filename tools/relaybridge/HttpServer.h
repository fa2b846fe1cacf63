#pragma once
// The bridge's HTTP listener on libmicrohttpd. It reads each request (size-bounded), checks
// its credentials, suspends the connection and hands the request on; the answer, given
// later with Respond, resumes it. Nothing of the API is decided here.
//
// libmicrohttpd has no thread of its own: its epoll descriptor is watched on the bridge's
// loop and MHD_run runs when it is ready, from a loop timer at MHD_get_timeout, and right
// after an answer resumes a connection. So every callback, the handler and Respond all run
// on the loop's thread, and nothing here takes a lock.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "tools/relaybridge/HttpRequest.h"
#include "tools/relaybridge/Loop.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace relaybridge {

struct HttpServerSettings {
  std::string address = "127.0.0.1";  // numeric IPv4 or IPv6
  int port = 8480;                    // 0: any free port (see Port)
  std::string cert, key;              // PEM; both set: HTTPS
  // The time a connection has for each whole request, from its start or from the last
  // answer: one still coming then is answered 408 (closed without an answer over HTTPS),
  // an idle connection closed. Trickling bytes does not stretch it.
  int timeoutS = 10;
  unsigned connections = 64;                 // more are not accepted until one ends
  std::size_t connectionMemory = 32 * 1024;  // per connection: the header must fit in it
  std::size_t maxBody = 4096;                // a longer body is answered 413
};

class HttpServer {
 public:
  // Runs on the loop's thread for each request with credentials: the user, when the
  // password is right. It should be quick (see CachedPasswords).
  using Authenticate =
      std::function<std::optional<std::string>(const std::string& user, const std::string& pass)>;
  // Runs on the loop's thread with each request read; it is answered with Respond, never
  // from within the handler itself.
  using Handler = std::function<void(HttpRequest)>;

  // Listens at once, on the loop; throws std::runtime_error when it cannot.
  HttpServer(const HttpServerSettings& settings, Loop& loop, Authenticate authenticate,
             Handler handler);
  // Answers what is still waiting with 503, lets the answers given go out (for at most
  // kFlush, running the server itself: the loop has stopped), then stops listening.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int Port() const { return port_; }
  static constexpr std::chrono::milliseconds kFlush{2000};
  // On the loop's thread. An id already answered (or never given) is ignored.
  void Respond(std::uint64_t id, HttpResponse response);

  struct Pending;
  struct Callbacks;  // libmicrohttpd's, with its own signatures

 private:
  // The request read in full: its credentials checked, its connection suspended, handed on.
  void OnRequest(MHD_Connection* connection, Pending& pending);
  void Forget(Pending* pending);
  // MHD_run, then the loop's timer set again at MHD_get_timeout or the next request's
  // deadline, whichever comes first.
  void Run();
  void Schedule();
  // Ends the connections whose request has not come in full within its time.
  void Expire();

  HttpServerSettings settings_;
  Authenticate authenticate_;
  Handler handler_;
  Loop& loop_;
  MHD_Daemon* daemon_ = nullptr;
  int port_ = 0;
  int epollFd_ = -1;
  fleet::Reactor::TimerId timer_ = 0;
  bool running_ = false;  // inside MHD_run: a Respond from there only sets the timer
  bool stopping_ = false;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, std::pair<MHD_Connection*, Pending*>> suspended_;
  std::set<const Pending*> answering_;  // resumed with an answer not yet sent out
  // Each open connection, while its next request is still to come in full.
  struct Waiting {
    std::chrono::steady_clock::time_point since;  // the connection's start or last answer
    bool begun = false;                           // its request line has come
    int fd = -1;
  };
  std::map<MHD_Connection*, Waiting> waiting_;
  // The request read in full (or answered early): no deadline until its answer is out.
  void Arrived(MHD_Connection* connection) { waiting_.erase(connection); }
  void Wait(MHD_Connection* connection);
};

}  // namespace relaybridge
