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

struct Job {
  enum class Kind { Poll, Switch };
  Kind kind = Kind::Poll;
  std::size_t controller = 0;  // index into the configured controllers
  int channel = 0;             // Switch: 1..8
  Action action = Action::On;  // Switch
};

struct Outcome {
  // The controller answered every exchange of the job: it is there.
  bool answered = false;
  // Poll: both bytes read. Switch: the write was acknowledged and read back.
  bool ok = false;
  std::optional<std::uint8_t> inputs;   // Poll, when read
  std::optional<std::uint8_t> outputs;  // Poll, or a Switch's read-back, when read
  std::string error;                    // what failed, when !ok
  std::string word;  // what failed in one stable word, as relayctl --json says it
  // The last exchange's, from request to reply, when it was answered.
  std::optional<std::chrono::microseconds> roundTrip;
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
