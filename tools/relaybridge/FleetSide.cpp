#include "tools/relaybridge/FleetSide.h"

#include "device/UdpLink.h"
#include "tools/relaybridge/Log.h"

namespace relaybridge {

namespace {

std::string Dotted(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// A controller that refuses a write is there; every other failure means it is not (or not
// in any state to be trusted).
bool Answered(const fleet::Outcome& outcome) {
  return outcome.ok || outcome.failure == fleet::Failure::Refused;
}

std::uint8_t Apply(Action action, int channel, std::uint8_t outputs) {
  const auto bit = static_cast<std::uint8_t>(1u << (channel - 1));
  switch (action) {
    case Action::On:
      return static_cast<std::uint8_t>(outputs | bit);
    case Action::Off:
      return static_cast<std::uint8_t>(outputs & ~bit);
    case Action::Toggle:
      return static_cast<std::uint8_t>(outputs ^ bit);
  }
  return outputs;
}

// Adds the exchange to the job's reports, unless it was never sent.
void Report(Outcome& job, const fleet::Outcome& exchange) {
  ExchangeResult result = ExchangeResult::Error;
  switch (exchange.failure) {
    case fleet::Failure::None:
      result = ExchangeResult::Ok;
      break;
    case fleet::Failure::NoAnswer:
      result = ExchangeResult::Timeout;
      break;
    case fleet::Failure::EmptyReply:
    case fleet::Failure::NoNumber:
    case fleet::Failure::NotAByte:
      result = ExchangeResult::BadReply;
      break;
    case fleet::Failure::Refused:
      result = ExchangeResult::Refused;
      break;
    case fleet::Failure::Resolve:
    case fleet::Failure::Send:
    case fleet::Failure::Receive:
      result = ExchangeResult::Error;
      break;
    case fleet::Failure::Skipped:
    case fleet::Failure::Stopped:
      return;
  }
  job.exchanges.push_back({result, exchange.seconds});
}

// How a front end tells the failure apart; the word is relayctl's for the same failure.
void Classify(const fleet::Outcome& failed, Outcome& outcome) {
  outcome.word = std::string(fleet::FailureWord(failed.failure));
  switch (failed.failure) {
    case fleet::Failure::Refused:
      outcome.failure = Failure::NotTaken;
      break;
    case fleet::Failure::EmptyReply:
    case fleet::Failure::NoNumber:
    case fleet::Failure::NotAByte:
      outcome.failure = Failure::BadReply;
      break;
    default:
      outcome.failure = Failure::Silent;
  }
}

// A controller whose name did not resolve: silent to the front ends, and the one exchange
// tried, failed.
void Unresolved(Outcome& outcome) {
  outcome.failure = Failure::Silent;
  outcome.word = "resolve";
  outcome.exchanges.push_back({ExchangeResult::Error, 0});
}

// A command waits this long for relayctl holding the same controller, then fails.
constexpr int kLockWaitMs = 3000;

}  // namespace

FleetSide::FleetSide(const std::vector<ControllerConfig>& controllers, int timeoutMs)
    : controllers_(controllers),
      // A poll is not tried again: the next round is its retry. A command is, once, so one
      // lost datagram does not fail it.
      pollEngine_(fleet::Limits{timeoutMs, 0}),
      commandEngine_(fleet::Limits{timeoutMs, 1}),
      healthy_(controllers.size(), false) {
  healthyLane_.thread = std::thread([this] { RunLane(healthyLane_, false); });
  suspectLane_.thread = std::thread([this] { RunLane(suspectLane_, false); });
  commandLane_.thread = std::thread([this] { RunLane(commandLane_, true); });
}

FleetSide::~FleetSide() {
  stop_ = true;
  for (Lane* lane : {&healthyLane_, &suspectLane_, &commandLane_}) {
    { const std::lock_guard<std::mutex> lock(lane->mutex); }
    lane->ready.notify_all();
    lane->thread.join();
  }
}

// Jobs started together go to their lanes together, so each lane runs them as one batch.
void FleetSide::Start(const std::vector<Job>& jobs, Done done) {
  std::vector<Queued> healthy, suspect, commands;
  {
    const std::lock_guard<std::mutex> lock(healthMutex_);
    for (const Job& job : jobs) {
      auto& to = job.kind == Job::Kind::Switch ? commands
                 : healthy_[job.controller]    ? healthy
                                               : suspect;
      to.emplace_back(job, done);
    }
  }
  Post(healthyLane_, std::move(healthy));
  Post(suspectLane_, std::move(suspect));
  Post(commandLane_, std::move(commands));
}

void FleetSide::Post(Lane& lane, std::vector<Queued> jobs) {
  if (jobs.empty()) return;
  {
    const std::lock_guard<std::mutex> lock(lane.mutex);
    for (Queued& job : jobs) lane.queue.push_back(std::move(job));
  }
  lane.ready.notify_one();
}

void FleetSide::RunLane(Lane& lane, bool commands) {
  while (true) {
    std::vector<Queued> batch;
    {
      std::unique_lock<std::mutex> lock(lane.mutex);
      lane.ready.wait(lock, [&] { return stop_ || !lane.queue.empty(); });
      if (stop_) return;
      batch.swap(lane.queue);
    }
    if (commands) {
      RunSwitches(batch);
    } else {
      RunPolls(batch);
    }
  }
}

std::vector<fleet::Outcome> FleetSide::RunBatch(const fleet::Engine& engine,
                                                const std::vector<fleet::Exchange>& batch) {
  if (batch.empty()) return {};
  return engine.Run(batch, [this] { return stop_.load(); });
}

std::string FleetSide::Where(std::size_t controller) const {
  return controllers_[controller].address + ":" + std::to_string(controllers_[controller].port);
}

fleet::Endpoint FleetSide::Numeric(std::size_t controller, std::string& error) const {
  const ControllerConfig& c = controllers_[controller];
  try {
    return fleet::Endpoint{Dotted(device::ResolveIPv4(c.address)),
                           static_cast<std::uint16_t>(c.port)};
  } catch (const device::LinkError& e) {
    error = Where(controller) + ": " + e.what();
    return fleet::Endpoint{"", static_cast<std::uint16_t>(c.port)};
  }
}

void FleetSide::RunPolls(const std::vector<Queued>& jobs) {
  std::vector<fleet::Exchange> batch;
  std::vector<std::string> errors(jobs.size());
  std::vector<std::size_t> first(jobs.size(), SIZE_MAX);  // index of the inputs read
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const fleet::Endpoint to = Numeric(jobs[i].first.controller, errors[i]);
    if (to.host.empty()) continue;
    first[i] = batch.size();
    batch.push_back({to, fleet::Request::ReadInputs, 0});
    batch.push_back({to, fleet::Request::ReadOutputs, 0});
  }
  const std::vector<fleet::Outcome> results = RunBatch(pollEngine_, batch);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const Job& job = jobs[i].first;
    Outcome outcome;
    if (first[i] == SIZE_MAX) {
      outcome.error = errors[i];
      Unresolved(outcome);
    } else {
      const fleet::Outcome& in = results[first[i]];
      const fleet::Outcome& out = results[first[i] + 1];
      Report(outcome, in);
      Report(outcome, out);
      outcome.ok = outcome.answered = in.ok && out.ok;
      if (outcome.ok) {
        outcome.inputs = in.value;
        outcome.outputs = out.value;
      } else {
        outcome.error = Where(job.controller) + ": " + (in.ok ? out.message : in.message);
        Classify(in.ok ? out : in, outcome);
      }
    }
    {
      const std::lock_guard<std::mutex> lock(healthMutex_);
      healthy_[job.controller] = outcome.ok;
    }
    jobs[i].second(job, outcome);
  }
}

void FleetSide::RunSwitches(const std::vector<Queued>& jobs) {
  const std::size_t n = jobs.size();
  std::vector<Outcome> outcomes(n);
  std::vector<fleet::Endpoint> to(n);
  std::vector<bool> live(n, false);
  std::vector<fleet::Endpoint> lockList;
  for (std::size_t i = 0; i < n; ++i) {
    to[i] = Numeric(jobs[i].first.controller, outcomes[i].error);
    live[i] = !to[i].host.empty();
    if (!live[i]) Unresolved(outcomes[i]);
    if (live[i]) lockList.push_back(to[i]);
  }

  fleet::ControllerLocks locks;
  fleet::LockWait wait;
  wait.timeoutMs = kLockWaitMs;
  wait.notice = [](const std::string& text) { Log(text); };
  wait.stop = [this] { return stop_.load(); };
  const std::string lockError = locks.Acquire(lockList, wait);
  if (!lockError.empty()) {
    // Someone else is switching it: the controller itself is fine.
    Outcome refused;
    refused.answered = true;
    refused.error = lockError;
    refused.failure = Failure::Busy;
    refused.word = "lock";
    for (std::size_t i = 0; i < n; ++i) {
      if (live[i]) outcomes[i] = refused;
    }
    for (std::size_t i = 0; i < n; ++i) jobs[i].second(jobs[i].first, outcomes[i]);
    return;
  }

  // Read every controller's outputs at once.
  std::vector<fleet::Exchange> reads;
  std::vector<std::size_t> index;
  for (std::size_t i = 0; i < n; ++i) {
    if (!live[i]) continue;
    reads.push_back({to[i], fleet::Request::ReadOutputs, 0});
    index.push_back(i);
  }
  const std::vector<fleet::Outcome> read = RunBatch(commandEngine_, reads);

  // Write each changed byte and read it back, in that order per controller.
  std::vector<fleet::Exchange> writes;
  std::vector<std::size_t> writer;
  for (std::size_t k = 0; k < index.size(); ++k) {
    const std::size_t i = index[k];
    const Job& job = jobs[i].first;
    Report(outcomes[i], read[k]);
    if (!read[k].ok) {
      outcomes[i].answered = Answered(read[k]);
      outcomes[i].error = Where(job.controller) + ": " + read[k].message;
      Classify(read[k], outcomes[i]);
      continue;
    }
    writes.push_back(
        {to[i], fleet::Request::WriteOutputs, Apply(job.action, job.channel, read[k].value)});
    writes.push_back({to[i], fleet::Request::ReadOutputs, 0});
    writer.push_back(i);
  }
  const std::vector<fleet::Outcome> written = RunBatch(commandEngine_, writes);

  // A refused write skips its read-back in that batch: read back what the controller kept.
  std::vector<fleet::Exchange> again;
  std::vector<std::size_t> refused;
  for (std::size_t k = 0; k < writer.size(); ++k) {
    const std::size_t i = writer[k];
    const fleet::Outcome& write = written[2 * k];
    const fleet::Outcome& back = written[2 * k + 1];
    Outcome& outcome = outcomes[i];
    Report(outcome, write);
    Report(outcome, back);
    if (write.ok && back.ok) {
      outcome.answered = true;
      outcome.outputs = back.value;
      const std::uint8_t wanted = writes[2 * k].value;
      // An acknowledged write the controller did not keep is a failure, as relayctl says.
      outcome.ok = back.value == wanted;
      if (!outcome.ok) {
        outcome.word = "mismatch";
        outcome.error = Where(jobs[i].first.controller) + ": mismatch: wrote " +
                        std::to_string(wanted) + ", read back " + std::to_string(back.value) +
                        " (the controller acknowledged the write but did not take it)";
        outcome.failure = Failure::NotTaken;
        outcome.word = "mismatch";
      }
      continue;
    }
    outcome.answered = Answered(write) && (!write.ok || Answered(back));
    outcome.error =
        Where(jobs[i].first.controller) + ": " + (write.ok ? back.message : write.message);
    Classify(write.ok ? back : write, outcome);
    if (write.failure == fleet::Failure::Refused) {
      again.push_back({to[i], fleet::Request::ReadOutputs, 0});
      refused.push_back(i);
    }
  }
  const std::vector<fleet::Outcome> reread = RunBatch(commandEngine_, again);
  for (std::size_t k = 0; k < refused.size(); ++k) {
    Outcome& outcome = outcomes[refused[k]];
    Report(outcome, reread[k]);
    if (reread[k].ok) {
      outcome.outputs = reread[k].value;
    } else {
      outcome.answered = false;
    }
  }
  locks.Release();

  for (std::size_t i = 0; i < n; ++i) {
    {
      const std::lock_guard<std::mutex> lock(healthMutex_);
      healthy_[jobs[i].first.controller] = outcomes[i].answered;
    }
    jobs[i].second(jobs[i].first, outcomes[i]);
  }
}

}  // namespace relaybridge
