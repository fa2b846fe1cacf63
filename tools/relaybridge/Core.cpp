#include "tools/relaybridge/Core.h"

#include "tools/relaybridge/Log.h"

namespace relaybridge {

namespace {

std::string What(const Command& command) {
  return "relay " + std::to_string(command.channel) + " " + ActionName(command.action);
}

}  // namespace

const char* ActionName(Action action) {
  switch (action) {
    case Action::On:
      return "ON";
    case Action::Off:
      return "OFF";
    case Action::Toggle:
      return "TOGGLE";
  }
  return "?";
}

Core::Core(const std::vector<ControllerConfig>& controllers, ControllerSide& side, Inbox& inbox)
    : side_(side), inbox_(inbox) {
  for (const ControllerConfig& controller : controllers) {
    Unit unit;
    unit.config = &controller;
    byName_.emplace(controller.name, units_.size());
    units_.push_back(std::move(unit));
  }
}

std::optional<std::size_t> Core::Find(const std::string& name) const {
  const auto it = byName_.find(name);
  if (it == byName_.end()) return std::nullopt;
  return it->second;
}

void Core::Poll() {
  std::vector<Job> polls;
  for (std::size_t i = 0; i < units_.size(); ++i) {
    if (units_[i].busy) continue;
    Job job;
    job.kind = Job::Kind::Poll;
    job.controller = i;
    polls.push_back(job);
  }
  if (!polls.empty()) Start(polls);
}

void Core::Start(const std::vector<Job>& jobs) {
  for (const Job& job : jobs) units_[job.controller].busy = true;
  Inbox* inbox = &inbox_;
  side_.Start(jobs, [inbox](const Job& done, const Outcome& outcome) {
    Event event;
    event.type = Event::Type::JobDone;
    event.job = done;
    event.outcome = outcome;
    inbox->Post(std::move(event));
  });
}

bool Core::Commanding() const {
  for (const Unit& unit : units_) {
    if (unit.running.answer || !unit.waiting.empty()) return true;
  }
  return false;
}

void Core::Submit(const Command& command, Answer answer, const CoreListener* origin) {
  Unit& unit = units_[command.controller];
  const std::string& name = unit.config->name;
  if (unit.state.online == false) {
    return Refuse(command, answer, Failure::Offline, "offline", name + " is offline");
  }
  // Behind the ones already waiting, even when an answer submits it while none runs.
  if (!unit.busy && unit.waiting.empty()) return Run(Queued{command, std::move(answer), origin});
  if (unit.waiting.size() >= kMaxWaiting) {
    return Refuse(command, answer, Failure::Busy, "busy", "too many commands waiting for " + name);
  }
  unit.waiting.push_back(Queued{command, std::move(answer), origin});
}

void Core::Run(Queued queued) {
  Job job;
  job.kind = Job::Kind::Switch;
  job.controller = queued.command.controller;
  job.channel = queued.command.channel;
  job.action = queued.command.action;
  units_[job.controller].running = std::move(queued);
  Start({job});
}

void Core::Refuse(const Command& command, const Answer& answer, Failure failure,
                  const std::string& word, const std::string& why) {
  const Unit& unit = units_[command.controller];
  Log(unit.config->name + ": " + What(command) + " failed: " + why);
  answer(command, CommandResult{false, std::nullopt, why, failure, word}, unit.state);
}

void Core::Read(std::size_t controller, ReadAnswer answer) {
  Unit& unit = units_[controller];
  if (unit.state.online == false) {
    return answer(ReadResult{false, unit.config->name + " is offline", Failure::Offline, "offline"},
                  unit.state);
  }
  unit.readers.push_back(std::move(answer));
  if (unit.busy) return;
  Job job;
  job.kind = Job::Kind::Poll;
  job.controller = controller;
  Start({job});
}

void Core::AnswerReaders(std::size_t controller, const ReadResult& result) {
  std::vector<ReadAnswer> readers;
  readers.swap(units_[controller].readers);
  for (const ReadAnswer& reader : readers) reader(result, units_[controller].state);
}

void Core::Finished(const Job& job, const Outcome& outcome) {
  const std::size_t index = job.controller;
  Unit& unit = units_[index];
  unit.busy = false;
  const ControllerState before = unit.state;
  // The outputs were read (a poll's both bytes, a command's read-back): the state is fresh.
  // A command refused before any exchange (the lock) is no exchange.
  if (outcome.outputs) {
    unit.state.readAt = std::chrono::steady_clock::now();
    unit.state.answeredAt = std::chrono::system_clock::now();
  }
  const ReadResult read = outcome.outputs
                              ? ReadResult{true, "", Failure::None, ""}
                              : ReadResult{false, outcome.error, outcome.failure, outcome.word};
  for (const ExchangeReport& exchange : outcome.exchanges) {
    for (CoreListener* listener : listeners_) listener->Exchanged(index, exchange);
  }
  // The last answered exchange's round trip; a job the controller did not answer in full
  // counts as failed.
  for (const ExchangeReport& exchange : outcome.exchanges) {
    if (exchange.result != ExchangeResult::Timeout && exchange.result != ExchangeResult::Error) {
      unit.state.roundTrip = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::duration<double>(exchange.seconds));
    }
  }
  const bool failed = job.kind == Job::Kind::Poll ? !outcome.ok : !outcome.answered;
  if (failed) ++unit.state.failedExchanges;
  for (CoreListener* listener : listeners_) listener->JobEnded(index);

  if (job.kind == Job::Kind::Poll) {
    if (outcome.ok) {
      unit.state.inputs = outcome.inputs;
      unit.state.outputs = outcome.outputs;
      // States first: whoever sees the controller come online sees its states with it.
      for (CoreListener* listener : listeners_) listener->Read(index, before);
      SetOnline(index, true, "");
    } else {
      SetOnline(index, false, outcome.error);
    }
  } else {
    const Command command{index, job.channel, job.action};
    const std::string& name = unit.config->name;
    // Without a read-back the relay stays as it was last known.
    if (outcome.outputs) unit.state.outputs = outcome.outputs;
    const Queued running = std::move(unit.running);
    unit.running = Queued{};
    // The command's own front end answers first (its caller waits for it, the log does
    // not); the others then hear of the read-back as of a poll's.
    running.answer(
        command,
        CommandResult{outcome.ok, outcome.outputs, outcome.error, outcome.failure, outcome.word},
        before);
    if (outcome.ok) {
      Log(name + ": " + What(command) + ": read back " +
          ((*outcome.outputs >> (job.channel - 1)) & 1 ? "ON" : "OFF"));
    } else {
      Log(name + ": " + What(command) + " failed: " + outcome.error);
    }
    if (outcome.outputs) {
      for (CoreListener* listener : listeners_) {
        if (listener != running.origin) listener->Read(index, before);
      }
    }
    if (outcome.ok || !outcome.answered) SetOnline(index, outcome.ok, outcome.error);
  }
  // A command that read nothing but found the controller there (its lock was held) leaves
  // the readers to the next exchange.
  if (read.ok || job.kind == Job::Kind::Poll || !outcome.answered) AnswerReaders(index, read);

  // An answer may have started the next job already (a cycle's second half): one job at
  // a time per controller.
  if (unit.busy) return;
  if (!unit.waiting.empty()) {
    Queued next = std::move(unit.waiting.front());
    unit.waiting.pop_front();
    Run(std::move(next));
  } else if (!unit.readers.empty()) {
    Job poll;
    poll.kind = Job::Kind::Poll;
    poll.controller = index;
    Start({poll});
  }
}

void Core::SetOnline(std::size_t index, bool online, const std::string& why) {
  Unit& unit = units_[index];
  const std::string& name = unit.config->name;
  if (unit.state.online != online) {
    Log(name + (online ? ": online" : ": offline: " + why));
    unit.state.online = online;
    for (CoreListener* listener : listeners_) listener->OnlineChanged(index);
  }
  if (!online) {
    // A silent controller's commands fail now, visibly; none waits for it to come back.
    std::deque<Queued> waiting;
    waiting.swap(unit.waiting);
    for (const Queued& queued : waiting) {
      Refuse(queued.command, queued.answer, Failure::Offline, "offline", name + " is offline");
    }
  }
}

}  // namespace relaybridge
