#pragma once
// A power controller in the test's own process, on a loopback UDP socket and answered by a
// thread of its own (the code under test blocks while it waits for a reply).
//
// Bound to <address>:7070 it behaves as the device: it keeps an input and an output byte,
// answers reads with them in decimal and writes with "0". Scripted steps stand in for the
// next answers (odd bytes, a late answer, an answer from another port, or none). Built from
// a script it sits on 127.0.0.1 at a free port and answers the script only.

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace support {

struct Step {
  std::string reply;
  bool answer = true;            // false: the request goes unanswered
  int delayMs = 0;               // wait before answering
  bool fromOtherSocket = false;  // answer from a second socket (another sender port)
};

inline Step Reply(std::string bytes) {
  return Step{std::move(bytes)};
}
inline Step NoReply() {
  return Step{"", false};
}
inline Step Late(std::string bytes, int ms) {
  return Step{std::move(bytes), true, ms};
}

// A plain UDP socket bound on loopback: 127.0.0.1 at a free port, or the address and port
// given (no SO_REUSEADDR: a second socket on the same address fails instead of sharing).
class LoopbackSocket {
 public:
  LoopbackSocket();
  LoopbackSocket(const std::string& address, std::uint16_t port);
  ~LoopbackSocket();
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;
  int fd() const { return fd_; }
  std::uint16_t port() const { return port_; }
  // Sends to 127.0.0.1:port, or to the address given.
  void SendTo(std::uint16_t port, const std::string& bytes) const;
  void SendTo(const sockaddr_in& to, const std::string& bytes) const;

 private:
  void Bind(const std::string& address, std::uint16_t port);

  int fd_ = -1;
  std::uint16_t port_ = 0;
};

class LoopbackController {
 public:
  static constexpr std::uint16_t kPort = 7070;

  // The device on address:7070; the address must be a loopback one.
  explicit LoopbackController(const std::string& address);
  // On 127.0.0.1 at a free port, answering these steps and then nothing.
  explicit LoopbackController(std::vector<Step> script = {});
  ~LoopbackController();
  LoopbackController(const LoopbackController&) = delete;
  LoopbackController& operator=(const LoopbackController&) = delete;

  std::uint16_t port() const { return socket_.port(); }

  void SetInputs(std::uint8_t value);
  void SetOutputs(std::uint8_t value);
  std::uint8_t Outputs() const;
  // The next answer: a step, or these bytes (nullopt: no answer at all).
  void Script(Step step);
  void Script(const std::optional<std::string>& reply) {
    Script(reply ? Reply(*reply) : NoReply());
  }
  // From now on requests the script does not answer get no answer.
  void SetSilent(bool silent);

  // The requests received so far, exactly as they came.
  std::vector<std::string> Requests() const;
  void ClearRequests();
  // Waits a bounded time until at least count requests have come.
  bool WaitForRequests(std::size_t count,
                       std::chrono::milliseconds limit = std::chrono::seconds(2)) const;

 private:
  LoopbackController(const std::string& address, std::uint16_t port, bool silent,
                     std::vector<Step> script);
  void Run();
  Step Answer(const std::string& request);

  LoopbackSocket socket_;
  LoopbackSocket other_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::deque<Step> script_;
  std::vector<std::string> requests_;
  std::uint8_t inputs_ = 255;
  std::uint8_t outputs_ = 0;
  bool silent_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace support
