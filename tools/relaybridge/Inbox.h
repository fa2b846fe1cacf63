#pragma once
// Everything that happens to the bridge, queued for the one thread that acts on it: the
// broker's and the controllers' events from the loop itself, a signal or another front
// end's request from any thread (Post is thread-safe and wakes the loop).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "tools/relaybridge/ControllerSide.h"
#include "tools/relaybridge/HttpRequest.h"
#include "tools/relaybridge/Mqtt.h"

namespace relaybridge {

struct Event {
  enum class Type { Connected, Disconnected, Message, JobDone, Stop, Http };
  Type type = Type::Stop;
  MqttMessage message;  // Message
  Job job;              // JobDone
  Outcome outcome;      // JobDone
  HttpRequest http;     // Http
};

class Inbox {
 public:
  // Called after each Post, on the posting thread: wakes the loop that takes the events
  // when it waits on another thread. Set before anything may post.
  void SetWake(std::function<void()> wake) { wake_ = std::move(wake); }

  void Post(Event event) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(std::move(event));
    }
    ready_.notify_one();
    if (wake_) wake_();
  }

  bool Empty() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return events_.empty();
  }

  // Everything posted so far, without waiting.
  std::vector<Event> TakeNow() { return Take(std::chrono::steady_clock::time_point::min()); }

  // Everything posted so far; waits until something comes or the time is reached.
  std::vector<Event> Take(std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait_until(lock, until, [this] { return !events_.empty(); });
    std::vector<Event> taken(std::make_move_iterator(events_.begin()),
                             std::make_move_iterator(events_.end()));
    events_.clear();
    return taken;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Event> events_;
  std::function<void()> wake_;
};

// The broker connection's handlers: each posts its event to the inbox.
inline MqttHandlers PostingTo(Inbox& inbox) {
  MqttHandlers handlers;
  handlers.connected = [&inbox] { inbox.Post(Event{Event::Type::Connected, {}, {}, {}, {}}); };
  handlers.disconnected = [&inbox] {
    inbox.Post(Event{Event::Type::Disconnected, {}, {}, {}, {}});
  };
  handlers.message = [&inbox](MqttMessage message) {
    inbox.Post(Event{Event::Type::Message, std::move(message), {}, {}, {}});
  };
  return handlers;
}

}  // namespace relaybridge
