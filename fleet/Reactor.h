#pragma once
// What the incremental engine needs of an event loop: watch a socket, call back at a time.
// The loop that implements it runs every callback on its own thread, one at a time, so
// nothing behind this interface takes a lock.

#include <chrono>
#include <cstdint>
#include <functional>

namespace fleet {

class Reactor {
 public:
  using Clock = std::chrono::steady_clock;
  using Handle = std::intptr_t;  // a descriptor or socket, as device::net::Handle
  using TimerId = std::uint64_t;

  enum Interest : unsigned { kRead = 1, kWrite = 2 };
  struct Ready {
    bool readable = false;
    bool writable = false;
    bool failed = false;  // an error or hang-up on the handle
  };

  virtual ~Reactor() = default;

  // Calls ready whenever the handle is ready for what interest asks (kRead | kWrite), until
  // Unwatch. One watch per handle; watching it again replaces the first.
  virtual void Watch(Handle handle, unsigned interest, std::function<void(Ready)> ready) = 0;
  virtual void Change(Handle handle, unsigned interest) = 0;
  // Before the handle is closed: a later handle of the same number is a new watch.
  virtual void Unwatch(Handle handle) = 0;
  // Runs task once at when (at once, on the loop's next turn, when it has passed).
  virtual TimerId At(Clock::time_point when, std::function<void()> task) = 0;
  // A timer that has run or was cancelled is ignored.
  virtual void Cancel(TimerId timer) = 0;
};

}  // namespace fleet
