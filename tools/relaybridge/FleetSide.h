#pragma once
// The controllers through the fleet engine. Jobs run in three lanes, each a thread that
// runs one engine batch at a time with every job queued for it:
//   - polls of controllers whose last job went well;
//   - polls of the others (silent, failing, not yet seen), whose batches last a whole time
//     limit and so must not hold up the first lane;
//   - commands: read the outputs, write the changed byte and read it back, under relayctl's
//     per-controller lock so relayctl and the bridge never overwrite each other's change.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "fleet/ControllerLock.h"
#include "fleet/Engine.h"
#include "tools/relaybridge/Config.h"
#include "tools/relaybridge/ControllerSide.h"

namespace relaybridge {

class FleetSide : public ControllerSide {
 public:
  // timeoutMs: the wait for each reply.
  FleetSide(const std::vector<ControllerConfig>& controllers, int timeoutMs);
  ~FleetSide() override;
  FleetSide(const FleetSide&) = delete;
  FleetSide& operator=(const FleetSide&) = delete;

  void Start(const std::vector<Job>& jobs, Done done) override;

 private:
  using Queued = std::pair<Job, Done>;
  struct Lane {
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<Queued> queue;
    std::thread thread;
  };
  void Post(Lane& lane, std::vector<Queued> jobs);
  std::vector<fleet::Outcome> RunBatch(const fleet::Engine& engine,
                                       const std::vector<fleet::Exchange>& batch);
  void RunLane(Lane& lane, bool commands);
  void RunPolls(const std::vector<Queued>& jobs);
  void RunSwitches(const std::vector<Queued>& jobs);
  // The controller's endpoint with its host looked up; empty host and the error on failure.
  fleet::Endpoint Numeric(std::size_t controller, std::string& error) const;
  std::string Where(std::size_t controller) const;

  const std::vector<ControllerConfig>& controllers_;
  fleet::Engine pollEngine_, commandEngine_;
  std::atomic<bool> stop_{false};
  std::mutex healthMutex_;
  std::vector<bool> healthy_;  // the controller's last job went well
  Lane healthyLane_, suspectLane_, commandLane_;
};

}  // namespace relaybridge
