#include "tools/relaybridge/FleetSide.h"

#include <arpa/inet.h>

#include "device/Socket.h"
#include "tools/relaybridge/Log.h"

namespace relaybridge {

namespace {

using Clock = fleet::Reactor::Clock;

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

// A busy lock is tried again this often.
constexpr std::chrono::milliseconds kLockRetry{10};
// Waiting for a lock is said once, after this long.
constexpr std::chrono::milliseconds kLockNotice{1000};

}  // namespace

struct FleetSide::Switch {
  Job job;
  Done done;
  fleet::Endpoint to;
  fleet::ControllerLocks locks;
  Clock::time_point since;
  bool noticed = false;
  fleet::Reactor::TimerId retry = 0;
  std::uint8_t wanted = 0;
  Outcome outcome;
  std::list<std::unique_ptr<Switch>>::iterator self;
};

FleetSide::FleetSide(const std::vector<ControllerConfig>& controllers, int timeoutMs, Loop& loop)
    : controllers_(controllers),
      loop_(loop),
      resolver_(loop),
      // A poll is not tried again: the next round is its retry. A command is, once, so one
      // lost datagram does not fail it.
      healthyPolls_(loop, fleet::Limits{timeoutMs, 0}),
      suspectPolls_(loop, fleet::Limits{timeoutMs, 0}),
      commands_(loop, fleet::Limits{timeoutMs, 1}),
      healthy_(controllers.size(), false) {}

FleetSide::~FleetSide() {
  for (const auto& s : switches_) {
    if (s->retry != 0) loop_.Cancel(s->retry);
  }
}

std::string FleetSide::Where(std::size_t controller) const {
  return controllers_[controller].address + ":" + std::to_string(controllers_[controller].port);
}

void FleetSide::Locate(std::size_t controller,
                       std::function<void(const fleet::Endpoint&, const std::string&)> go) {
  const ControllerConfig& c = controllers_[controller];
  const auto port = static_cast<std::uint16_t>(c.port);
  in_addr numeric{};
  if (::inet_pton(AF_INET, c.address.c_str(), &numeric) == 1) {
    go(fleet::Endpoint{device::net::AddressText(ntohl(numeric.s_addr)), port}, {});
    return;
  }
  resolver_.LookUp(c.address, [this, controller, port, go = std::move(go)](
                                  std::optional<std::uint32_t> address, const std::string& error) {
    if (address) {
      go(fleet::Endpoint{device::net::AddressText(*address), port}, {});
    } else {
      go(fleet::Endpoint{"", port}, Where(controller) + ": " + error);
    }
  });
}

void FleetSide::Start(const std::vector<Job>& jobs, Done done) {
  for (const Job& job : jobs) {
    Locate(job.controller, [this, job, done](const fleet::Endpoint& to, const std::string& error) {
      if (to.host.empty()) {
        Outcome outcome;
        outcome.error = error;
        Unresolved(outcome);
        healthy_[job.controller] = false;
        done(job, outcome);
      } else if (job.kind == Job::Kind::Switch) {
        Command(job, to, done);
      } else {
        Poll(job, to, done);
      }
    });
  }
}

void FleetSide::Poll(const Job& job, const fleet::Endpoint& to, const Done& done) {
  fleet::Flights& flights = healthy_[job.controller] ? healthyPolls_ : suspectPolls_;
  flights.Start(to, {{fleet::Request::ReadInputs, 0}, {fleet::Request::ReadOutputs, 0}},
                [this, job, done](std::vector<fleet::Outcome> results) {
                  const fleet::Outcome& in = results[0];
                  const fleet::Outcome& out = results[1];
                  Outcome outcome;
                  Report(outcome, in);
                  Report(outcome, out);
                  outcome.ok = outcome.answered = in.ok && out.ok;
                  if (outcome.ok) {
                    outcome.inputs = in.value;
                    outcome.outputs = out.value;
                  } else {
                    outcome.error =
                        Where(job.controller) + ": " + (in.ok ? out.message : in.message);
                    Classify(in.ok ? out : in, outcome);
                  }
                  healthy_[job.controller] = outcome.ok;
                  done(job, outcome);
                });
}

void FleetSide::Command(const Job& job, const fleet::Endpoint& to, const Done& done) {
  auto s = std::make_unique<Switch>();
  s->job = job;
  s->done = done;
  s->to = to;
  s->since = Clock::now();
  Switch& at = *s;
  switches_.push_back(std::move(s));
  at.self = std::prev(switches_.end());
  TryLock(at);
}

void FleetSide::TryLock(Switch& s) {
  s.retry = 0;
  fleet::ControllerLocks::Busy busy;
  switch (s.locks.TryAcquire({s.to}, {}, busy)) {
    case fleet::ControllerLocks::Attempt::Taken:
      return Read(s);
    case fleet::ControllerLocks::Attempt::Error:
      // Someone else's business with the lock: the controller itself is fine.
      s.outcome.answered = true;
      s.outcome.error = busy.lock;
      s.outcome.failure = Failure::Busy;
      s.outcome.word = "lock";
      return End(s);
    case fleet::ControllerLocks::Attempt::Busy:
      break;
  }
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - s.since);
  if (waited.count() >= kLockWaitMs) {
    s.outcome.answered = true;
    s.outcome.failure = Failure::Busy;
    s.outcome.word = "lock";
    s.outcome.error = "another command is still switching " + busy.controller + " (lock " +
                      busy.lock + "); gave up after " + std::to_string(waited.count()) +
                      " ms (--lock-timeout)";
    return End(s);
  }
  if (!s.noticed && waited >= kLockNotice) {
    s.noticed = true;
    Log("waiting for another command switching " + busy.controller + " (lock " + busy.lock + ")");
  }
  Switch* at = &s;
  s.retry = loop_.At(Clock::now() + kLockRetry, [this, at] { TryLock(*at); });
}

void FleetSide::Read(Switch& s) {
  Switch* at = &s;
  commands_.Start(s.to, {{fleet::Request::ReadOutputs, 0}},
                  [this, at](std::vector<fleet::Outcome> read) {
                    Report(at->outcome, read[0]);
                    if (!read[0].ok) {
                      at->outcome.answered = Answered(read[0]);
                      at->outcome.error = Where(at->job.controller) + ": " + read[0].message;
                      Classify(read[0], at->outcome);
                      return End(*at);
                    }
                    Write(*at, read[0].value);
                  });
}

// Writes the changed byte and reads it back; after a refused write, reads back what the
// controller kept.
void FleetSide::Write(Switch& s, std::uint8_t outputs) {
  s.wanted = Apply(s.job.action, s.job.channel, outputs);
  Switch* at = &s;
  commands_.Start(
      s.to, {{fleet::Request::WriteOutputs, s.wanted}, {fleet::Request::ReadOutputs, 0}},
      [this, at](std::vector<fleet::Outcome> written) {
        const fleet::Outcome& write = written[0];
        const fleet::Outcome& back = written[1];
        Outcome& outcome = at->outcome;
        const std::string where = Where(at->job.controller);
        Report(outcome, write);
        Report(outcome, back);
        if (write.ok && back.ok) {
          outcome.answered = true;
          outcome.outputs = back.value;
          // An acknowledged write the controller did not keep is a failure, as relayctl says.
          outcome.ok = back.value == at->wanted;
          if (!outcome.ok) {
            outcome.error = where + ": mismatch: wrote " + std::to_string(at->wanted) +
                            ", read back " + std::to_string(back.value) +
                            " (the controller acknowledged the write but did not take it)";
            outcome.failure = Failure::NotTaken;
            outcome.word = "mismatch";
          }
          return End(*at);
        }
        outcome.answered = Answered(write) && (!write.ok || Answered(back));
        outcome.error = where + ": " + (write.ok ? back.message : write.message);
        Classify(write.ok ? back : write, outcome);
        if (write.failure != fleet::Failure::Refused) return End(*at);
        commands_.Start(at->to, {{fleet::Request::ReadOutputs, 0}},
                        [this, at](std::vector<fleet::Outcome> reread) {
                          Report(at->outcome, reread[0]);
                          if (reread[0].ok) {
                            at->outcome.outputs = reread[0].value;
                          } else {
                            at->outcome.answered = false;
                          }
                          End(*at);
                        });
      });
}

void FleetSide::End(Switch& s) {
  s.locks.Release();
  const Job job = s.job;
  const Outcome outcome = std::move(s.outcome);
  healthy_[job.controller] = outcome.answered;
  const Done done = std::move(s.done);
  switches_.erase(s.self);
  done(job, outcome);
}

}  // namespace relaybridge
