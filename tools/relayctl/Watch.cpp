#include "tools/relayctl/Watch.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "tools/relayctl/Commands.h"

namespace relayctl {

namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void RequestStop(int) {
  stopRequested = 1;
}

bool Stopping() {
  return stopRequested != 0;
}

struct Seen {
  std::optional<std::uint8_t> inputs, outputs;  // unset until read, and after a failure
  bool down = false;
};

using Clock = std::chrono::steady_clock;

// Waits until the given time in short slices, so a stop request ends the wait at once.
void PauseUntil(Clock::time_point until) {
  while (!Stopping()) {
    const auto now = Clock::now();
    if (now >= until) return;
    std::this_thread::sleep_for(
        std::min<Clock::duration>(until - now, std::chrono::milliseconds(20)));
  }
}

class Watcher {
 public:
  Watcher(const Options& options, std::vector<Target>& targets, Printer& printer, Sink& err)
      : options_(options), targets_(targets), printer_(printer), err_(err), seen_(targets.size()) {}

  // Handles one poll's outcomes (two per controller: inputs, outputs). False when a
  // controller failed.
  bool Take(const std::vector<fleet::Outcome>& outcomes) {
    bool allOk = true;
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      const fleet::Outcome& in = outcomes[2 * i];
      const fleet::Outcome& out = outcomes[2 * i + 1];
      Seen& last = seen_[i];
      if (!in.ok || !out.ok) {
        allOk = false;
        const fleet::Outcome& failed = in.ok ? out : in;
        // Said once when a controller stops answering, not on every poll.
        if (!last.down) Down(i, failed);
        last = Seen{std::nullopt, std::nullopt, true};
        continue;
      }
      if (last.down) Up(i);
      if (last.inputs != in.value || last.outputs != out.value) State(i, in.value, out.value);
      last = Seen{in.value, out.value, false};
    }
    return allOk;
  }

 private:
  std::string Head(std::size_t i, const char* event) const {
    return TargetFields(targets_[i]) + ",\"event\":\"" + event +
           "\",\"time\":" + JsonString(TimestampNow());
  }

  void Down(std::size_t i, const fleet::Outcome& failed) {
    if (printer_.Json()) {
      printer_.Record(targets_[i].label, Head(i, "link-down") + ",\"ok\":false,\"error\":" +
                                             JsonString(fleet::FailureWord(failed.failure)) +
                                             ",\"message\":" + JsonString(failed.message));
    }
    err_ << "relayctl: " << targets_[i].Where() << ": " << failed.message << '\n';
    err_.Flush();
  }

  void Up(std::size_t i) {
    if (printer_.Json()) printer_.Record(targets_[i].label, Head(i, "link-up") + ",\"ok\":true");
    err_ << "relayctl: " << targets_[i].Where() << ": answering again\n";
    err_.Flush();
  }

  void State(std::size_t i, std::uint8_t inputs, std::uint8_t outputs) {
    if (printer_.Json()) {
      printer_.Record(targets_[i].label, Head(i, "state") +
                                             ",\"ok\":true,\"inputs\":" + InputsJson(inputs) +
                                             ",\"outputs\":" + OutputsJson(outputs));
    } else {
      printer_.Line(targets_[i].label, TimestampNow() + " inputs " + std::to_string(inputs) + " " +
                                           InputWords(inputs) + " outputs " +
                                           std::to_string(outputs) + " " + OutputWords(outputs));
    }
  }

  const Options& options_;
  std::vector<Target>& targets_;
  Printer& printer_;
  Sink& err_;
  std::vector<Seen> seen_;
};

}  // namespace

int RunWatch(const Options& options, std::vector<Target>& targets, const fleet::Engine& engine,
             Printer& printer, Sink& out, Sink& err) {
  stopRequested = 0;
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);

  // Names that did not resolve are looked up again at every poll.
  std::vector<fleet::Exchange> batch;
  for (const Target& target : targets) {
    const fleet::Endpoint to = target.address.empty() ? target.where : target.Numeric();
    batch.push_back({to, fleet::Request::ReadInputs});
    batch.push_back({to, fleet::Request::ReadOutputs});
  }
  const auto interval = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(options.intervalSeconds));

  Watcher watcher(options, targets, printer, err);
  int code = kOk;
  Clock::time_point start = Clock::now();
  for (long poll = 0; !Stopping(); ++poll) {
    if (poll > 0) {
      // Start to start: the interval counts from the start of the last poll.
      // A poll that overran starts the next at once, without catching up on missed ones.
      start = std::max(start + interval, Clock::now());
      PauseUntil(start);
      if (Stopping()) break;
    }
    const std::vector<fleet::Outcome> outcomes = engine.Run(batch, Stopping);
    // An exchange cut short by the stop request is not a failure of the controller.
    if (Stopping()) break;
    if (!watcher.Take(outcomes)) code = kFailed;
    if (out.Failed()) {
      err << "relayctl: cannot write the output; stopping\n";
      code = kFailed;
      break;
    }
    if (options.count > 0 && poll + 1 >= options.count) break;
  }
  err.Flush();
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  if (Stopping() && !out.Failed()) return kOk;
  return code;
}

}  // namespace relayctl
