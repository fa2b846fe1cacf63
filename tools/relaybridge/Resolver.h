#pragma once
// Host name lookups off the loop: the system resolver blocks (seconds, for a name server
// that does not answer), so names are looked up one after another on a thread of its own,
// started at the first name, and each answer is posted back to the loop.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "tools/relaybridge/Loop.h"

namespace relaybridge {

class Resolver {
 public:
  // The IPv4 address, or nothing and the resolver's reason.
  using Answer = std::function<void(std::optional<std::uint32_t>, const std::string& error)>;

  explicit Resolver(Loop& loop) : loop_(loop) {}
  // Waits for the lookup in progress, if any; answers not yet run are dropped.
  ~Resolver();
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  // answer runs on the loop, never before LookUp returns.
  void LookUp(const std::string& host, Answer answer);

 private:
  void Run();

  Loop& loop_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::pair<std::string, Answer>> queue_;
  bool stop_ = false;
  std::thread thread_;
  // Answers posted to the loop run only while this lives.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace relaybridge
