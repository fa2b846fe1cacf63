#pragma once
// The bridge's JSON request/response API on MQTT, for scripts and flows:
//   <base>/bridge/<identity>/request/<action>  ->  <base>/bridge/<identity>/response/<action>
// A request is a JSON object; its "transaction" (any JSON value) comes back in the
// response. Actions:
//   list                                          every controller: name, address, port, online
//   read    {"controller"}                        its last read inputs and outputs
//   switch  {"controller", "relay", "state"}      relay 1..8 or its name; ON, OFF or TOGGLE
//   cycle   {"controller", "relay", "delay"}      off, delay seconds (default 5), on again
// A response has "ok"; a failure "error" (one word: relayctl's --json words, or
// bad-request, unknown-action, unknown-controller, offline, busy) and "message". Only the
// bridge whose identity the topic names answers: the topics are its own.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "tools/relaybridge/Core.h"
#include "tools/relaybridge/Topics.h"

namespace relaybridge {

class Requests {
 public:
  using Clock = std::chrono::steady_clock;
  using Publish = std::function<void(const std::string& topic, const std::string& payload)>;
  using Later = std::function<void(std::chrono::milliseconds after, std::function<void()> task)>;

  Requests(Core& core, const Topics& topics, Publish publish, Later later)
      : core_(core), topics_(topics), publish_(std::move(publish)), later_(std::move(later)) {}

  void Handle(const std::string& action, const std::string& payload);
  // The bridge stops: a cycle whose relay is off switches it back on now.
  void Stopping();

  // The longest cycle delay a request may ask for.
  static constexpr int kMaxDelaySeconds = 3600;

 private:
  Core& core_;
  const Topics& topics_;
  Publish publish_;
  Later later_;
  // The second half of each cycle waiting out its delay, by its number.
  struct CycleEnd {
    Command off;                // the relay it switched off
    std::function<void()> end;  // switches it on and answers
  };
  std::map<std::uint64_t, CycleEnd> cycleEnds_;
  std::uint64_t cycles_ = 0;
  bool stopping_ = false;
  void EndCycle(std::uint64_t cycle);
};

}  // namespace relaybridge
