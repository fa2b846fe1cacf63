#include "tools/relaybridge/StandInSide.h"

#include "tools/relayctl/Controller.h"

namespace relaybridge {

StandInSide::StandInSide(const std::vector<ControllerConfig>& controllers, int timeoutMs)
    : controllers_(controllers), timeoutMs_(timeoutMs) {}

StandInSide::~StandInSide() {
  for (std::thread& t : threads_) t.join();
}

void StandInSide::Start(const std::vector<Job>& jobs, Done done) {
  for (const Job& job : jobs) StartOne(job, done);
}

void StandInSide::StartOne(const Job& job, Done done) {
  const ControllerConfig& c = controllers_[job.controller];
  const int timeoutMs = timeoutMs_;
  const std::lock_guard<std::mutex> lock(mutex_);
  threads_.emplace_back([c, job, done, timeoutMs] {
    relayctl::Controller controller(c.address, c.port, timeoutMs, 0);
    Outcome outcome;
    if (job.kind == Job::Kind::Poll) {
      std::uint8_t in = 0, out = 0;
      if (controller.ReadInputs(in) && controller.ReadOutputs(out)) {
        outcome.ok = outcome.answered = true;
        outcome.inputs = in;
        outcome.outputs = out;
      } else {
        outcome.error = controller.Error();
      }
    } else {
      std::uint8_t out = 0;
      if (!controller.ReadOutputs(out)) {
        outcome.error = controller.Error();
      } else {
        const auto bit = static_cast<std::uint8_t>(1u << (job.channel - 1));
        std::uint8_t want = out;
        if (job.action == Action::On) want = static_cast<std::uint8_t>(out | bit);
        if (job.action == Action::Off) want = static_cast<std::uint8_t>(out & ~bit);
        if (job.action == Action::Toggle) want = static_cast<std::uint8_t>(out ^ bit);
        const bool wrote = controller.WriteOutputs(want);
        std::uint8_t back = 0;
        if (controller.ReadOutputs(back)) {
          outcome.answered = true;
          outcome.outputs = back;
          outcome.ok = wrote;
          if (!wrote) outcome.error = "the controller refused the write";
        } else {
          outcome.error = controller.Error();
        }
      }
    }
    done(job, outcome);
  });
}

}  // namespace relaybridge
