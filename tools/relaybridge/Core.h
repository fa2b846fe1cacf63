#pragma once
// The controllers behind the bridge's front ends: polls them, runs commands one at a time
// per controller, and keeps what each one last said and whether it answers. It knows no
// topics and no protocol of a front end: a front end hears what changed through a
// CoreListener and gets each of its commands' ends through the command's own answer, so a
// second front end sits beside MQTT's without either knowing of the other. Runs on the
// bridge's one thread; jobs end through the inbox.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/relaybridge/Config.h"
#include "tools/relaybridge/ControllerSide.h"
#include "tools/relaybridge/Inbox.h"

namespace relaybridge {

struct ControllerState {
  std::optional<bool> online;                   // nothing before the first poll ended
  std::optional<std::uint8_t> inputs, outputs;  // as last read; a clear input bit is active
  // When the controller last answered an exchange: the steady time to judge the state's
  // age by, the wall time to show.
  std::optional<std::chrono::steady_clock::time_point> readAt;
  std::optional<std::chrono::system_clock::time_point> answeredAt;
  std::optional<std::chrono::microseconds> roundTrip;  // the last answered exchange's
  // Jobs the controller did not answer in full (a failed poll, a command without reply).
  std::uint64_t failedExchanges = 0;
};

struct Command {
  std::size_t controller = 0;  // index into the configured controllers
  int channel = 0;             // 1..8
  Action action = Action::On;
};

struct CommandResult {
  bool ok = false;                      // written, and read back as asked
  std::optional<std::uint8_t> outputs;  // the read-back, when there is one
  std::string error;                    // what failed, or why it was refused, when !ok
  Failure failure = Failure::None;      // its kind, when !ok
  std::string word;                     // a short stable word for it, when !ok
};

// A fresh read's end: the state after it, and nothing when it read both bytes; else what
// failed.
struct ReadResult {
  bool ok = false;
  std::string error;
  Failure failure = Failure::None;
  std::string word;
};

class CoreListener {
 public:
  virtual ~CoreListener() = default;
  // The controller's bytes were read: by a poll, or as another front end's command's
  // read-back (its own commands' come through their answers); before is what was known
  // until then.
  virtual void Read(std::size_t controller, const ControllerState& before) = 0;
  // The controller began or stopped answering (its state says which).
  virtual void OnlineChanged(std::size_t controller) = 0;
  // One exchange of a job with the controller ended; told before what the job changed.
  virtual void Exchanged(std::size_t /*controller*/, const ExchangeReport& /*exchange*/) {}
  // A job with the controller ended: its round trip or its count of failures changed.
  virtual void JobEnded(std::size_t /*controller*/) {}
};

class Core {
 public:
  // Runs once per command when it has ended, failed or been refused; before is the
  // controller's state as it was before the command's read-back was taken in.
  using Answer =
      std::function<void(const Command&, const CommandResult&, const ControllerState& before)>;

  using ReadAnswer = std::function<void(const ReadResult&, const ControllerState& now)>;

  Core(const std::vector<ControllerConfig>& controllers, ControllerSide& side, Inbox& inbox);

  void AddListener(CoreListener& listener) { listeners_.push_back(&listener); }

  std::size_t Count() const { return units_.size(); }
  // Whether a command runs or waits for any controller (polls do not count).
  bool Commanding() const;
  const ControllerConfig& Config(std::size_t controller) const {
    return *units_[controller].config;
  }
  const ControllerState& State(std::size_t controller) const { return units_[controller].state; }
  std::optional<std::size_t> Find(const std::string& name) const;

  // Polls every controller whose last job has ended; one still busy (a silent
  // controller's exchange running out, a command) skips this round.
  void Poll();
  // Starts the command now or after the controller's running job; refuses it at once when
  // the controller is offline or too many commands wait for it. origin, when the submitter
  // is a listener, hears the read-back through the answer only; every other listener
  // through Read.
  void Submit(const Command& command, Answer answer, const CoreListener* origin = nullptr);
  // Reads the controller afresh: answers after its next exchange ends (a poll started now
  // when it is idle, else the running job's); at once when it is known offline.
  void Read(std::size_t controller, ReadAnswer answer);
  // A job's end, as the inbox brought it.
  void Finished(const Job& job, const Outcome& outcome);

  // How many commands may wait behind a running job on one controller; more are refused.
  static constexpr std::size_t kMaxWaiting = 16;

 private:
  struct Queued {
    Command command;
    Answer answer;
    const CoreListener* origin = nullptr;
  };
  struct Unit {
    const ControllerConfig* config = nullptr;
    bool busy = false;
    ControllerState state;
    Queued running;                   // the running command, when one runs
    std::deque<Queued> waiting;       // behind it, in arrival order
    std::vector<ReadAnswer> readers;  // waiting for the next exchange's end
  };

  void Start(const std::vector<Job>& jobs);
  void Run(Queued queued);
  void Refuse(const Command& command, const Answer& answer, Failure failure,
              const std::string& word, const std::string& why);
  void AnswerReaders(std::size_t controller, const ReadResult& result);
  void SetOnline(std::size_t controller, bool online, const std::string& why);

  ControllerSide& side_;
  Inbox& inbox_;
  std::vector<Unit> units_;
  std::map<std::string, std::size_t> byName_;
  std::vector<CoreListener*> listeners_;
};

const char* ActionName(Action action);

}  // namespace relaybridge
