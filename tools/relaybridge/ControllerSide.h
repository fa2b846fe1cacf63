#pragma once
// What the bridge needs of the controllers: jobs that start at once and finish on their
// own time. The bridge keeps at most one job per controller in flight, so everything a
// controller sees from the bridge is serialised; jobs on different controllers overlap.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace relaybridge {

enum class Action { On, Off, Toggle };

// Why a job or a command failed, as far as a front end answers differently.
enum class Failure {
  None,
  Offline,   // known to be silent: refused at once, nothing sent
  Silent,    // no answer in time (or no address to send to)
  Busy,      // another caller held the controller's lock, or too many commands wait
  NotTaken,  // the controller refused the write, or read back something else
  BadReply,  // it answered with something that is no reply
};

struct Job {
  enum class Kind { Poll, Switch };
  Kind kind = Kind::Poll;
  std::size_t controller = 0;  // index into the configured controllers
  int channel = 0;             // Switch: 1..8
  Action action = Action::On;  // Switch
};

// How one exchange with a controller (a request and its reply) ended.
enum class ExchangeResult {
  Ok,
  Timeout,   // no reply within the time limit
  BadReply,  // a reply that could not be read (empty, no number, not a byte)
  Refused,   // a write the controller answered with a refusal
  Error,     // it could not be made: the name did not resolve, a send or receive failed
};

struct ExchangeReport {
  ExchangeResult result = ExchangeResult::Ok;
  // The last try's time from its request to its end: the round trip when a reply came.
  double seconds = 0;
};

struct Outcome {
  // The controller answered every exchange of the job: it is there.
  bool answered = false;
  // Poll: both bytes read. Switch: the write was acknowledged and read back.
  bool ok = false;
  std::optional<std::uint8_t> inputs;   // Poll, when read
  std::optional<std::uint8_t> outputs;  // Poll, or a Switch's read-back, when read
  std::string error;                    // what failed, when !ok
  Failure failure = Failure::None;      // its kind, when !ok
  std::string word;                     // a short stable word for it ("no-answer", "lock", ...)
  // Each exchange the job made, in order; one not sent (after an earlier failure) is left out.
  std::vector<ExchangeReport> exchanges;
};

class ControllerSide {
 public:
  using Done = std::function<void(const Job&, const Outcome&)>;
  virtual ~ControllerSide() = default;
  // Starts the jobs together (no two on one controller) and returns at once; done runs
  // once per job, on any thread, when that job ends.
  virtual void Start(const std::vector<Job>& jobs, Done done) = 0;
};

}  // namespace relaybridge
