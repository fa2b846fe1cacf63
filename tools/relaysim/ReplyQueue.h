#pragma once
// Replies waiting for their time (--delay, --late-duplicate): kept in the order they are
// due, and bounded, so a flood of requests to a slow simulator cannot grow it without end.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/Socket.h"

namespace relaysim {

using Clock = std::chrono::steady_clock;

struct Reply {
  Clock::time_point due;
  std::size_t controller = 0;  // which simulated controller sends it
  device::net::Endpoint to;
  std::string bytes;
  bool duplicate = false;
};

class ReplyQueue {
 public:
  // Far above what any client waits for at once, and small next to memory.
  static constexpr std::size_t kDefaultMaxReplies = 16384;
  static constexpr std::size_t kDefaultMaxBytes = std::size_t{16} << 20;

  explicit ReplyQueue(std::size_t maxReplies = kDefaultMaxReplies,
                      std::size_t maxBytes = kDefaultMaxBytes)
      : maxReplies_(maxReplies), maxBytes_(maxBytes) {}

  // False, and the reply is dropped, when the queue is full.
  bool Push(Reply reply);
  bool Empty() const { return heap_.empty(); }
  std::size_t Size() const { return heap_.size(); }
  std::size_t Bytes() const { return bytes_; }
  // When the first reply is due; only when not empty.
  Clock::time_point NextDue() const { return heap_.front().reply.due; }
  // The first reply due at or before now: earliest due first, equal times in the order
  // they were pushed. Nothing when none is due.
  std::optional<Reply> PopDue(Clock::time_point now);

 private:
  struct Entry {
    Reply reply;
    std::uint64_t order;
  };
  // A min-heap on (due, order): pushing and taking cost a logarithm, not a sort.
  static bool Later(const Entry& a, const Entry& b);

  std::vector<Entry> heap_;
  std::size_t maxReplies_;
  std::size_t maxBytes_;
  std::size_t bytes_ = 0;
  std::uint64_t nextOrder_ = 0;
};

}  // namespace relaysim
