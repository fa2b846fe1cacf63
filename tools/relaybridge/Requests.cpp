#include "tools/relaybridge/Requests.h"

#include <nlohmann/json.hpp>

#include "text/Ascii.h"
#include "tools/relaybridge/Log.h"

namespace relaybridge {

namespace {

using nlohmann::json;

json Channels(std::uint8_t byte, bool activeLow) {
  json channels = json::object();
  for (int channel = 1; channel <= 8; ++channel) {
    const bool bit = (byte >> (channel - 1)) & 1;
    channels[std::to_string(channel)] = activeLow ? !bit : bit;
  }
  return {{"byte", byte}, {"channels", std::move(channels)}};
}

json Describe(const Core& core, std::size_t index) {
  const ControllerConfig& config = core.Config(index);
  const ControllerState& state = core.State(index);
  json out = {{"controller", config.name}, {"address", config.address}, {"port", config.port}};
  out["online"] = state.online ? json(*state.online) : json(nullptr);
  return out;
}

// A failed request: what relayctl --json gives for a failure.
struct Refusal {
  std::string word, message;
};

std::optional<Action> ParseState(const json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string text = value;
  if (text::EqualsNoCase(text, "ON")) return Action::On;
  if (text::EqualsNoCase(text, "OFF")) return Action::Off;
  if (text::EqualsNoCase(text, "TOGGLE")) return Action::Toggle;
  return std::nullopt;
}

}  // namespace

void Requests::Handle(const std::string& action, const std::string& payload) {
  const std::string topic = topics_.Response(action);
  json request = json::parse(payload, nullptr, false);
  json transaction = request.is_object() && request.contains("transaction") ? request["transaction"]
                                                                            : json(nullptr);
  const auto respond = [this, topic, transaction](json body) {
    body["transaction"] = transaction;
    publish_(topic, body.dump(-1, ' ', false, json::error_handler_t::replace));
  };
  const auto fail = [respond](const Refusal& failure) {
    respond({{"ok", false}, {"error", failure.word}, {"message", failure.message}});
  };
  if (!request.is_object()) {
    return fail({"bad-request", "the request must be a JSON object"});
  }
  if (action == "list") {
    json list = json::array();
    for (std::size_t i = 0; i < core_.Count(); ++i) list.push_back(Describe(core_, i));
    return respond({{"ok", true}, {"controllers", std::move(list)}});
  }
  if (action != "read" && action != "switch" && action != "cycle") {
    return fail({"unknown-action", "unknown action '" + action + "' (list, read, switch, cycle)"});
  }
  const json name = request.value("controller", json());
  if (!name.is_string()) return fail({"bad-request", "\"controller\" must name a controller"});
  const std::optional<std::size_t> index = core_.Find(name.get<std::string>());
  if (!index) {
    return fail({"unknown-controller", "no controller '" + name.get<std::string>() + "'"});
  }
  if (action == "read") {
    const ControllerState& state = core_.State(*index);
    if (!state.outputs || !state.inputs) {
      return fail({state.online == false ? "offline" : "no-answer",
                   name.get<std::string>() + " has not been read yet"});
    }
    json body = Describe(core_, *index);
    body["ok"] = true;
    body["inputs"] = Channels(*state.inputs, true);
    body["outputs"] = Channels(*state.outputs, false);
    return respond(std::move(body));
  }

  // switch and cycle: one relay, by number or by its name.
  const json relay = request.value("relay", json());
  int channel = 0;
  if (relay.is_number_integer()) {
    channel = relay.get<int>();
  } else if (relay.is_string()) {
    channel = core_.Config(*index).ChannelNamed(relay.get<std::string>()).value_or(0);
  }
  if (channel < 1 || channel > 8) {
    return fail({"bad-request", "\"relay\" must be 1 to 8 or a relay's name"});
  }
  const auto answered = [respond, fail](const Command& command, const CommandResult& result) {
    if (!result.ok) return fail({result.word.empty() ? "failed" : result.word, result.error});
    respond({{"ok", true},
             {"relay", command.channel},
             {"state", (*result.outputs >> (command.channel - 1)) & 1 ? "ON" : "OFF"},
             {"outputs", Channels(*result.outputs, false)}});
  };
  if (action == "switch") {
    const std::optional<Action> state = ParseState(request.value("state", json()));
    if (!state) return fail({"bad-request", "\"state\" must be ON, OFF or TOGGLE"});
    core_.Submit(Command{*index, channel, *state},
                 [answered](const Command& command, const CommandResult& result,
                            const ControllerState&) { answered(command, result); });
    return;
  }
  const json delay = request.value("delay", json(5));
  if (!delay.is_number() || delay.get<double>() < 0 || delay.get<double>() > kMaxDelaySeconds) {
    return fail(
        {"bad-request", "\"delay\" must be 0 to " + std::to_string(kMaxDelaySeconds) + " seconds"});
  }
  const auto wait = std::chrono::milliseconds(static_cast<long>(delay.get<double>() * 1000));
  // Off, then on after the delay; the answer is the last step's, or the first failure.
  core_.Submit(Command{*index, channel, Action::Off}, [this, answered, wait](
                                                          const Command& off,
                                                          const CommandResult& result,
                                                          const ControllerState&) {
    if (!result.ok) return answered(off, result);
    const std::uint64_t cycle = ++cycles_;
    cycleEnds_.emplace(
        cycle, CycleEnd{off, [this, answered, off] {
                          core_.Submit(Command{off.controller, off.channel, Action::On},
                                       [answered](const Command& on, const CommandResult& back,
                                                  const ControllerState&) { answered(on, back); });
                        }});
    // Stopping: the relay goes back on now rather than after the delay.
    if (stopping_) return EndCycle(cycle);
    later_(wait, [this, cycle] { EndCycle(cycle); });
  });
}

void Requests::EndCycle(std::uint64_t cycle) {
  const auto it = cycleEnds_.find(cycle);
  if (it == cycleEnds_.end()) return;  // ended early, as the bridge stopped
  const std::function<void()> end = std::move(it->second.end);
  cycleEnds_.erase(it);
  end();
}

void Requests::Stopping() {
  stopping_ = true;
  while (!cycleEnds_.empty()) {
    const auto& [cycle, end] = *cycleEnds_.begin();
    const std::string& name = core_.Config(end.off.controller).name;
    Log(name + ": stopping during a cycle: switching relay " + std::to_string(end.off.channel) +
        " of " + name + " back on now");
    EndCycle(cycle);
  }
}

}  // namespace relaybridge
