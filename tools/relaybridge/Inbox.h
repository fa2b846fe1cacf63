#pragma once
// Everything that happens to the bridge, handed from the network and controller threads to
// the one thread that acts on it.

#include <chrono>
#include <condition_variable>
#include <deque>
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
  void Post(Event event) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(std::move(event));
    }
    ready_.notify_one();
  }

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
