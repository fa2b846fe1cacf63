#pragma once
// A front end beside the bridge's MQTT one (HTTP): it acts on events of its own from the
// inbox and on timers of its own, on the bridge's thread, and reaches the controllers
// through the same Core.

#include <chrono>
#include <optional>

#include "tools/relaybridge/Inbox.h"

namespace relaybridge {

class FrontEnd {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~FrontEnd() = default;
  // One of its events (Event::Type::Http).
  virtual void Handle(Event& event, Clock::time_point now) = 0;
  // Acts on its timers that are due by now.
  virtual void Due(Clock::time_point now) = 0;
  // When its next timer is due; nothing when none is set.
  virtual std::optional<Clock::time_point> Wake() const = 0;
  // The bridge stops: a cycle whose relay is off switches it back on now, without waiting
  // out its delay; new requests are refused. The bridge finishes the commands under way.
  virtual void Stopping() = 0;
  // The commands under way have ended or their time is up: whatever still waits is
  // answered now.
  virtual void Stopped() = 0;
};

}  // namespace relaybridge
