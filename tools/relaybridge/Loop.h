#pragma once
// The bridge's one event loop: poll(2) over the sockets it watches (the broker connection,
// each controller exchange's socket, the HTTP server's epoll descriptor), the timers, and
// an eventfd through which any thread wakes it (Post, Wake). Every callback runs on the
// thread that calls RunOnce, one at a time.

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fleet/Reactor.h"

namespace relaybridge {

class Loop : public fleet::Reactor {
 public:
  // Throws std::runtime_error when the eventfd cannot be made.
  Loop();
  ~Loop() override;
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  void Watch(Handle handle, unsigned interest, std::function<void(Ready)> ready) override;
  void Change(Handle handle, unsigned interest) override;
  void Unwatch(Handle handle) override;
  TimerId At(Clock::time_point when, std::function<void()> task) override;
  void Cancel(TimerId timer) override;

  // From any thread: task runs on the loop's next turn.
  void Post(std::function<void()> task);
  // From another thread: ends the wait of the current or next RunOnce. On the loop's own
  // thread it does nothing: whoever runs the loop looks at its own queues before it waits.
  void Wake();

  // Waits until a watched handle is ready, a timer is due, a task was posted, Wake was
  // called, or until; runs what came. The calling thread becomes the loop's thread.
  void RunOnce(Clock::time_point until);

  // When the next timer is due (Clock::time_point::max() without one).
  Clock::time_point NextTimer() const;

 private:
  struct Watched {
    unsigned interest = 0;
    std::uint64_t generation = 0;
    std::shared_ptr<std::function<void(Ready)>> ready;
  };
  void RunDueTimers();
  void RunPosted();

  int wakeFd_ = -1;
  std::atomic<std::thread::id> owner_{};
  std::unordered_map<Handle, Watched> watched_;
  std::uint64_t generation_ = 0;
  bool dirty_ = true;
  std::vector<pollfd> polled_;
  std::vector<std::uint64_t> polledGeneration_;
  std::map<std::pair<Clock::time_point, TimerId>, std::function<void()>> timers_;
  std::unordered_map<TimerId, Clock::time_point> timerDue_;
  TimerId nextTimer_ = 1;

  std::mutex postedMutex_;
  std::vector<std::function<void()>> posted_;
};

}  // namespace relaybridge
