#pragma once
// The engine's exchanges made incremental, for a program that has an event loop of its own
// (fleet::Reactor): each sequence of exchanges with one controller is started and returns
// at once; the loop sends, receives and times out its tries, and done runs on the loop when
// the sequence's last exchange has its outcome.
//
// How to use it:
//   fleet::Flights flights(loop, fleet::Limits{1000, 1});
//   flights.Start({"10.0.0.5", 7070}, {{fleet::Request::ReadOutputs, 0}},
//                 [](std::vector<fleet::Outcome> outcomes) { ... });
//
// Every rule of Engine::Run holds for a sequence as for one controller's exchanges in a
// batch (one socket per try, only the controller's own datagram is its reply, the strict
// reply rules, the retries, the rest skipped after a failure), and at most 512 tries are
// in flight at once; sequences beyond wait their turn in start order. Addresses must be
// numeric IPv4 (look names up first, off the loop): anything else fails as
// Failure::Resolve without a lookup. Destroying Flights drops every sequence without
// calling its done.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "fleet/Engine.h"
#include "fleet/Reactor.h"

namespace fleet {

struct Step {
  Request request = Request::ReadOutputs;
  std::uint8_t value = 0;  // the byte a write sends
};

class Flights {
 public:
  using Done = std::function<void(std::vector<Outcome>)>;

  Flights(Reactor& reactor, Limits limits);
  ~Flights();
  Flights(const Flights&) = delete;
  Flights& operator=(const Flights&) = delete;

  // Runs the steps one after another with the controller at to; done gets one outcome per
  // step, in order. done may run before Start returns (an address that is not numeric).
  void Start(const Endpoint& to, std::vector<Step> steps, Done done);

  // Sequences started and not yet done.
  std::size_t Running() const { return sequences_.size(); }

 private:
  struct Sequence;
  using Iter = std::list<std::unique_ptr<Sequence>>::iterator;
  void Pump();
  bool Send(Sequence& s);
  void Receive(Sequence& s);
  void EndTry(Sequence& s);
  void TryFailed(Sequence& s, Failure failure, const std::string& message);
  void Finish(Sequence& s, Failure failure, const std::string& message);
  void Advance(Sequence& s);
  void Next(Sequence& s);
  void Complete(Sequence& s);

  Reactor& reactor_;
  Limits limits_;
  std::list<std::unique_ptr<Sequence>> sequences_;
  std::list<Sequence*> waiting_;  // not started: too many tries in flight
  std::size_t inFlight_ = 0;
  bool pumping_ = false;
};

}  // namespace fleet
