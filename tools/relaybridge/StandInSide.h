#pragma once
// STAND-IN until the concurrent engine lands: one thread per job on relayctl's Controller.

#include <mutex>
#include <thread>
#include <vector>

#include "tools/relaybridge/Config.h"
#include "tools/relaybridge/ControllerSide.h"

namespace relaybridge {

class StandInSide : public ControllerSide {
 public:
  StandInSide(const std::vector<ControllerConfig>& controllers, int timeoutMs);
  ~StandInSide() override;
  void Start(const std::vector<Job>& jobs, Done done) override;
  void StartOne(const Job& job, Done done);

 private:
  const std::vector<ControllerConfig>& controllers_;
  int timeoutMs_;
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

}  // namespace relaybridge
