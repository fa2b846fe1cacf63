#pragma once
// The controllers through the incremental fleet engine, on the bridge's loop: every job
// starts at once and ends on its own time, none waits for another's batch.
//   - a poll reads the inputs and the outputs; polls of controllers whose last job went
//     well and of the others (silent, failing, not yet seen) have their own bounds of
//     tries in flight, so many silent controllers, each holding a try for a whole time
//     limit, never hold up the polls of the answering ones;
//   - a command reads the outputs, writes the changed byte and reads it back, under
//     relayctl's per-controller lock so relayctl and the bridge never overwrite each
//     other's change. A lock held by someone else is tried again from the loop's timer,
//     never waited for on the loop.
// Host names are looked up off the loop (Resolver); numeric addresses need no lookup.

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "fleet/ControllerLock.h"
#include "fleet/Flights.h"
#include "tools/relaybridge/Config.h"
#include "tools/relaybridge/ControllerSide.h"
#include "tools/relaybridge/Loop.h"
#include "tools/relaybridge/Resolver.h"

namespace relaybridge {

class FleetSide : public ControllerSide {
 public:
  // timeoutMs: the wait for each reply. Jobs run on loop; done runs there too.
  FleetSide(const std::vector<ControllerConfig>& controllers, int timeoutMs, Loop& loop);
  ~FleetSide() override;
  FleetSide(const FleetSide&) = delete;
  FleetSide& operator=(const FleetSide&) = delete;

  void Start(const std::vector<Job>& jobs, Done done) override;

  // A command waits this long for relayctl holding the same controller, then fails.
  static constexpr int kLockWaitMs = 3000;

 private:
  struct Switch;
  // The controller's numeric endpoint, now or from the resolver; then go(to, error), with
  // an empty host and the reason when the lookup failed.
  void Locate(std::size_t controller,
              std::function<void(const fleet::Endpoint&, const std::string&)> go);
  void Poll(const Job& job, const fleet::Endpoint& to, const Done& done);
  void Command(const Job& job, const fleet::Endpoint& to, const Done& done);
  void TryLock(Switch& s);
  void Read(Switch& s);
  void Write(Switch& s, std::uint8_t outputs);
  void End(Switch& s);
  std::string Where(std::size_t controller) const;

  const std::vector<ControllerConfig>& controllers_;
  Loop& loop_;
  Resolver resolver_;
  fleet::Flights healthyPolls_, suspectPolls_, commands_;
  std::vector<bool> healthy_;  // the controller's last job went well
  std::list<std::unique_ptr<Switch>> switches_;
};

}  // namespace relaybridge
