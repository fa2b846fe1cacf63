#include "tools/relayctl/Commands.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "fleet/ControllerLock.h"
#include "tools/relayctl/Channels.h"
#include "tools/relayctl/StopSignals.h"

namespace relayctl {

namespace {

using fleet::Request;
using Clock = std::chrono::steady_clock;

// cycle: a first stop signal finishes the cycle, a second stops at once.
bool Interrupted() {
  return StopSignals::Count() > 0;
}
bool Stopping() {
  return StopSignals::Count() > 1;
}

std::string ChannelListText(std::uint8_t channels) {
  std::string text;
  for (int channel : ChannelsOf(channels)) {
    text += (text.empty() ? "" : ",") + std::to_string(channel);
  }
  return text;
}

// What one controller ended with.
struct Result {
  bool failed = false;
  std::string error;  // the failure kind, for machines
  std::string message;
  std::optional<std::uint8_t> inputs, outputs;
};

class Run {
 public:
  Run(const Options& options, std::vector<Target>& targets, const fleet::Engine& engine,
      Printer& printer, Sink& err)
      : options_(options),
        targets_(targets),
        engine_(engine),
        printer_(printer),
        err_(err),
        results_(targets.size()) {
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      if (!targets_[i].lookupError.empty()) {
        Fail(i, "resolve", targets_[i].lookupError);
      }
    }
  }

  int Execute() {
    const std::string& command = options_.command;
    if (command == "cycle") return Cycle();
    if (command == "status") {
      Read({Request::ReadInputs, Request::ReadOutputs});
    } else if (command == "inputs") {
      Read({Request::ReadInputs});
    } else if (command == "outputs" || command == "get") {
      Read({Request::ReadOutputs});
    } else if (!Lock()) {
      // Every controller failed with the lock's message.
    } else if (command == "set") {
      Apply([&](std::size_t) { return options_.mask; });
    } else if (command == "on") {
      if (Read({Request::ReadOutputs})) SwitchOn();
    } else if (command == "off") {
      if (Read({Request::ReadOutputs})) Apply([&](std::size_t i) { return Off(i); });
    } else if (command == "toggle") {
      if (Read({Request::ReadOutputs})) {
        Apply([&](std::size_t i) {
          return static_cast<std::uint8_t>(*results_[i].outputs ^ targets_[i].channels);
        });
      }
    }
    return Print();
  }

 private:
  // cycle: the off and the on are each a locked read-modify-write; the lock is not held
  // across the delay, so other commands and the bridge switch meanwhile. SIGINT, SIGTERM
  // or SIGHUP: the cycle still ends (the channels on again), then exit 128 + the signal;
  // a second signal stops at once and names the channels left off.
  int Cycle() {
    const StopSignals signals;
    stop_ = [] { return Stopping(); };
    // A signal before anything was switched: nothing to finish.
    lockStop_ = [] { return Interrupted(); };
    std::vector<bool> asked(targets_.size());
    for (std::size_t i = 0; i < targets_.size(); ++i) asked[i] = Live(i);
    const bool off =
        Lock() && Read({Request::ReadOutputs}) && Apply([&](std::size_t i) { return Off(i); });
    locks_.Release();
    lockStop_ = [] { return Stopping(); };
    if (Stopping()) {
      // Stopped while switching off: a write may have landed.
      std::vector<bool> maybeOff(targets_.size());
      for (std::size_t i = 0; i < targets_.size(); ++i) {
        maybeOff[i] = asked[i] && (Live(i) || results_[i].error == "stopped");
      }
      return LeftOff(maybeOff);
    }
    if (Interrupted() && !off) {
      // Stopped waiting for the lock: nothing was switched, nothing to finish.
      for (std::size_t i = 0; i < targets_.size(); ++i) {
        if (asked[i] && results_[i].error == "lock") {
          results_[i].error = "interrupted";
          results_[i].message = "stopped by " + StopSignals::Name(StopSignals::First()) +
                                " before anything was switched";
        }
      }
      return EndInterrupted(false);
    }
    if (!off) return Print();

    std::vector<bool> switchedOff(targets_.size());
    for (std::size_t i = 0; i < targets_.size(); ++i) switchedOff[i] = Live(i);
    bool told = false;
    const bool waited = Pause(std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(options_.delaySeconds)),
                              [&](Clock::duration left) {
                                if (!Interrupted() || told) return;
                                told = true;
                                char seconds[32];
                                std::snprintf(seconds, sizeof seconds, "%.1f",
                                              std::chrono::duration<double>(left).count());
                                err_ << "relayctl: " << StopSignals::Name(StopSignals::First())
                                     << ": finishing the cycle first: the channels go back on in "
                                     << seconds
                                     << " s (a second signal stops at once and leaves them off)\n";
                                err_.Flush();
                              });
    if (!waited) return LeftOff(switchedOff);

    if (Lock() && Read({Request::ReadOutputs})) SwitchOn();
    locks_.Release();
    if (Stopping()) return LeftOff(switchedOff);
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      if (switchedOff[i] && !Live(i)) results_[i].message += " (" + LeftOffText(i) + ")";
    }
    const int code = Print();
    if (Interrupted()) return EndInterrupted(true, code);
    return code;
  }

  // The named channels of a controller not known to be on.
  std::string LeftOffText(std::size_t i) const {
    const std::optional<std::uint8_t>& outputs = results_[i].outputs;
    const std::uint8_t off =
        static_cast<std::uint8_t>(targets_[i].channels & (outputs ? ~*outputs : 0xFF));
    return std::string(ChannelsOf(off).size() > 1 ? "channels " : "channel ") +
           ChannelListText(off) + " left off";
  }

  // The cycle ended after a first signal: 128 + its number (a failure other than the
  // interruption itself keeps 1).
  int EndInterrupted(bool printed, int code = kOk) {
    if (!printed) code = Print();
    for (const Result& result : results_) {
      if (result.failed && result.error != "interrupted") return code;
    }
    return 128 + StopSignals::First();
  }

  // A second signal: every controller whose channels were (or may have been) switched off
  // and are not confirmed on again is named, and the run ends at once.
  int LeftOff(const std::vector<bool>& switchedOff) {
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      if (!switchedOff[i]) continue;
      const std::optional<std::uint8_t> outputs = results_[i].outputs;
      const std::uint8_t channels = targets_[i].channels;
      if (Live(i) && outputs && (*outputs & channels) == channels) continue;
      Fail(i, "interrupted",
           "stopped by a second signal: " + LeftOffText(i) +
               (outputs ? "" : " if its last write arrived (not confirmed)"));
    }
    err_ << "relayctl: " << StopSignals::Name(StopSignals::Last())
         << ": a second signal: stopped at once\n";
    Print();
    return 128 + StopSignals::Last();
  }

  bool Live(std::size_t i) const { return !results_[i].failed; }
  bool AnyLive() const {
    for (std::size_t i = 0; i < results_.size(); ++i) {
      if (Live(i)) return true;
    }
    return false;
  }

  void Fail(std::size_t i, std::string kind, std::string message) {
    results_[i].failed = true;
    results_[i].error = std::move(kind);
    results_[i].message = std::move(message);
  }

  std::uint8_t Off(std::size_t i) const {
    return static_cast<std::uint8_t>(*results_[i].outputs & ~targets_[i].channels);
  }

  // Runs these exchanges on every live controller at once; a controller's first failure
  // ends its part. Returns true when some controller is still live.
  bool Exchange(const std::vector<std::pair<Request, std::vector<std::uint8_t>>>& steps) {
    std::vector<fleet::Exchange> batch;
    std::vector<std::pair<std::size_t, Request>> owners;
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      if (!Live(i)) continue;
      for (const auto& [request, values] : steps) {
        batch.push_back(
            {targets_[i].Numeric(), request, values.empty() ? std::uint8_t{0} : values[i]});
        owners.emplace_back(i, request);
      }
    }
    if (batch.empty()) return false;
    const std::vector<fleet::Outcome> outcomes = engine_.Run(batch, stop_);
    for (std::size_t k = 0; k < outcomes.size(); ++k) {
      const auto [i, request] = owners[k];
      const fleet::Outcome& outcome = outcomes[k];
      if (!Live(i)) continue;
      if (!outcome.ok) {
        Fail(i, std::string(fleet::FailureWord(outcome.failure)), outcome.message);
        continue;
      }
      if (request == Request::ReadInputs) results_[i].inputs = outcome.value;
      if (request == Request::ReadOutputs) results_[i].outputs = outcome.value;
    }
    return AnyLive();
  }

  bool Read(const std::vector<Request>& requests) {
    std::vector<std::pair<Request, std::vector<std::uint8_t>>> steps;
    for (Request request : requests) steps.push_back({request, {}});
    return Exchange(steps);
  }

  // Writes each live controller's wanted byte and reads it back.
  bool Write(const std::vector<std::uint8_t>& wanted) {
    if (!Exchange({{Request::WriteOutputs, wanted}, {Request::ReadOutputs, {}}})) return false;
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      if (Live(i) && *results_[i].outputs != wanted[i]) {
        Fail(i, "mismatch",
             "read-back shows outputs " + std::to_string(*results_[i].outputs) + ", " +
                 std::to_string(wanted[i]) + " was written");
      }
    }
    return AnyLive();
  }

  template <typename Rule>
  bool Apply(Rule rule) {
    std::vector<std::uint8_t> wanted(targets_.size(), 0);
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      if (Live(i)) wanted[i] = rule(i);
    }
    // The read-back is what prints: forget the state read before the write.
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      if (Live(i)) results_[i].outputs.reset();
    }
    return Write(wanted);
  }

  // Switches the named channels on over what each controller has; with --stagger one
  // channel per write, the writes MS apart (all controllers step together).
  void SwitchOn() {
    if (options_.staggerMs == 0) {
      Apply([&](std::size_t i) {
        return static_cast<std::uint8_t>(*results_[i].outputs | targets_[i].channels);
      });
      return;
    }
    std::vector<std::vector<int>> pending(targets_.size());
    bool any = false;
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      if (!Live(i)) continue;
      for (int channel : ChannelsOf(targets_[i].channels)) {
        if (!(*results_[i].outputs & (1u << (channel - 1)))) pending[i].push_back(channel);
      }
      any = any || !pending[i].empty();
    }
    // Every named channel was on already: still confirm the controller takes the state.
    if (!any) {
      Apply([&](std::size_t i) { return *results_[i].outputs; });
      return;
    }
    for (std::size_t step = 0;; ++step) {
      std::vector<std::uint8_t> wanted(targets_.size(), 0);
      bool more = false;
      for (std::size_t i = 0; i < targets_.size(); ++i) {
        if (!Live(i)) continue;
        wanted[i] = *results_[i].outputs;
        if (step < pending[i].size()) {
          wanted[i] = static_cast<std::uint8_t>(wanted[i] | (1u << (pending[i][step] - 1)));
          more = true;
        }
      }
      if (!more) return;
      if (step > 0 && !Pause(std::chrono::milliseconds(options_.staggerMs))) return;
      if (!Write(wanted)) return;
    }
  }

  // Waits that long, in short slices so that a stop (cycle) ends it early; each slice is
  // told the time left. False when stopped.
  bool Pause(Clock::duration length,
             const std::function<void(Clock::duration)>& eachSlice = nullptr) {
    const auto until = Clock::now() + length;
    while (true) {
      if (stop_ && stop_()) return false;
      const auto now = Clock::now();
      if (now >= until) return true;
      if (eachSlice) eachSlice(until - now);
      std::this_thread::sleep_for(
          std::min<Clock::duration>(until - now, std::chrono::milliseconds(10)));
    }
  }

  // Takes the lock of every controller for the whole command.
  bool Lock() {
    std::vector<fleet::Endpoint> endpoints;
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      if (Live(i)) endpoints.push_back(targets_[i].Numeric());
    }
    fleet::LockWait wait;
    wait.timeoutMs = options_.lockTimeoutMs;
    wait.directory = options_.lockDir;
    wait.stop = lockStop_;
    wait.notice = [this](const std::string& text) {
      err_ << "relayctl: " << text << '\n';
      err_.Flush();
    };
    const std::string error = locks_.Acquire(endpoints, wait);
    if (error.empty()) return true;
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      if (Live(i)) Fail(i, "lock", error);
    }
    return false;
  }

  std::string ChannelField(std::size_t i) const {
    const std::vector<int> channels = ChannelsOf(targets_[i].channels);
    return channels.empty() ? "0" : std::to_string(channels.front());
  }

  int Print() {
    const bool get = options_.command == "get";
    int code = kOk;
    bool anyFailed = false, anyOff = false;
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      const Target& target = targets_[i];
      const Result& result = results_[i];
      const bool on = result.outputs && (*result.outputs & targets_[i].channels) != 0;
      anyFailed = anyFailed || result.failed;
      anyOff = anyOff || (!result.failed && !on);
      if (result.failed) code = kFailed;
      if (printer_.Json()) {
        std::string fields = TargetFields(target) + ",\"command\":" + JsonString(options_.command);
        fields += ",\"ok\":";
        fields += result.failed ? "false" : "true";
        if (result.failed) {
          fields += ",\"error\":" + JsonString(result.error);
          fields += ",\"message\":" + JsonString(result.message);
        }
        if (get && result.outputs) {
          fields += ",\"channel\":" + ChannelField(i) + ",\"on\":" + (on ? "true" : "false");
        } else {
          if (result.inputs) fields += ",\"inputs\":" + InputsJson(*result.inputs);
          if (result.outputs) fields += ",\"outputs\":" + OutputsJson(*result.outputs);
        }
        printer_.Record(target.label, fields);
      } else {
        PrintText(i, get, on);
      }
      if (result.failed) err_ << "relayctl: " << target.Where() << ": " << result.message << '\n';
    }
    err_.Flush();
    if (get) return anyFailed ? kFailed : anyOff ? kChannelOff : kOk;
    return code;
  }

  void PrintText(std::size_t i, bool get, bool on) {
    const Target& target = targets_[i];
    const Result& result = results_[i];
    const std::string& command = options_.command;
    if (get) {
      if (result.outputs) printer_.Line(target.label, on ? "on" : "off");
    } else if (command == "status") {
      if (!result.inputs || !result.outputs) return;
      printer_.Line(target.label,
                    "inputs " + std::to_string(*result.inputs) + " " + InputWords(*result.inputs));
      printer_.Line(target.label, "outputs " + std::to_string(*result.outputs) + " " +
                                      OutputWords(*result.outputs));
    } else if (command == "inputs") {
      if (result.inputs) printer_.Line(target.label, std::to_string(*result.inputs));
    } else if (command == "outputs") {
      if (result.outputs) printer_.Line(target.label, std::to_string(*result.outputs));
    } else if (result.outputs) {
      printer_.Line(target.label, "outputs " + std::to_string(*result.outputs) + " " +
                                      OutputWords(*result.outputs));
    }
  }

  const Options& options_;
  std::vector<Target>& targets_;
  const fleet::Engine& engine_;
  Printer& printer_;
  Sink& err_;
  std::vector<Result> results_;
  fleet::ControllerLocks locks_;
  std::function<bool()> stop_;      // ends a batch of exchanges at once
  std::function<bool()> lockStop_;  // ends a wait for the lock at once
};

}  // namespace

int RunCommand(const Options& options, std::vector<Target>& targets, const fleet::Engine& engine,
               Printer& printer, Sink& err) {
  return Run(options, targets, engine, printer, err).Execute();
}

}  // namespace relayctl
