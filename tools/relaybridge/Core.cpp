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

void Core::Submit(const Command& command, Answer answer) {
  Unit& unit = units_[command.controller];
  const std::string& name = unit.config->name;
  if (unit.state.online == false) return Refuse(command, answer, name + " is offline", "offline");
  if (!unit.busy) return Run(command, std::move(answer));
  if (unit.waiting.size() >= kMaxWaiting) {
    return Refuse(command, answer, "too many commands waiting for " + name, "busy");
  }
  unit.waiting.emplace_back(command, std::move(answer));
}

void Core::Run(const Command& command, Answer answer) {
  units_[command.controller].running = std::move(answer);
  Job job;
  job.kind = Job::Kind::Switch;
  job.controller = command.controller;
  job.channel = command.channel;
  job.action = command.action;
  Start({job});
}

void Core::Refuse(const Command& command, const Answer& answer, const std::string& why,
                  const char* word) {
  const Unit& unit = units_[command.controller];
  Log(unit.config->name + ": " + What(command) + " failed: " + why);
  answer(command, CommandResult{false, std::nullopt, why, word}, unit.state);
}

void Core::Finished(const Job& job, const Outcome& outcome) {
  const std::size_t index = job.controller;
  Unit& unit = units_[index];
  unit.busy = false;
  const ControllerState before = unit.state;
  if (outcome.roundTrip) unit.state.roundTrip = outcome.roundTrip;
  const bool failed = job.kind == Job::Kind::Poll ? !outcome.ok : !outcome.answered;
  if (failed) ++unit.state.failedExchanges;
  for (CoreListener* listener : listeners_) listener->Exchanged(index);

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
    if (outcome.ok) {
      Log(name + ": " + What(command) + ": read back " +
          ((*outcome.outputs >> (job.channel - 1)) & 1 ? "ON" : "OFF"));
    } else {
      Log(name + ": " + What(command) + " failed: " + outcome.error);
    }
    const Answer answer = std::move(unit.running);
    unit.running = nullptr;
    answer(command, CommandResult{outcome.ok, outcome.outputs, outcome.error, outcome.word},
           before);
    if (outcome.ok || !outcome.answered) SetOnline(index, outcome.ok, outcome.error);
  }

  if (!unit.waiting.empty()) {
    auto [command, answer] = std::move(unit.waiting.front());
    unit.waiting.pop_front();
    Run(command, std::move(answer));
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
    std::deque<std::pair<Command, Answer>> waiting;
    waiting.swap(unit.waiting);
    for (const auto& [command, answer] : waiting) {
      Refuse(command, answer, name + " is offline", "offline");
    }
  }
}

}  // namespace relaybridge
