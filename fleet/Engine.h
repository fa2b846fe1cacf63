#pragma once
// The fleet engine: the exchanges with many controllers in flight at once, on non-blocking
// sockets and one poll loop (no thread per controller).
//
// How to use it:
//   fleet::Engine engine(fleet::Limits{1000, 0});          // ms per try, retries
//   std::vector<fleet::Exchange> batch = {
//       {{"10.0.0.5", 7070}, fleet::Request::ReadInputs},
//       {{"10.0.0.5", 7070}, fleet::Request::ReadOutputs},
//       {{"rack2.lan", 7070}, fleet::Request::WriteOutputs, 0x0F},
//   };
//   std::vector<fleet::Outcome> outcomes = engine.Run(batch);  // one per exchange, same order
//   if (outcomes[1].ok) Use(outcomes[1].value); else Log(outcomes[1].message);
//
// - Exchanges to the same address and port run one after another in batch order; all
//   others run at the same time. When one fails, the later ones to that controller in the
//   batch are not sent (Failure::Skipped): a controller that does not answer costs one
//   time limit per batch, not one per exchange.
// - Each try is exactly one request datagram and at most one reply, from a socket of its
//   own: a late reply to an earlier try can never be taken for this one. Only a datagram
//   from the controller's own address and port is its reply; anything else is dropped.
// - Requests and replies are the codec's (device/Codec.h), replies read by its strict rules
//   (device::ReplyRules::Strict): a read fails when the reply is empty, holds no digit or
//   its number is above 255; a write succeeds when the number's low byte is 0.
// - Run blocks until every exchange has its outcome. stop, when given, is asked at least
//   every 50 ms; once it returns true, Run ends at once and the unfinished exchanges are
//   Failure::Stopped.
// - Host names are looked up once per batch (the system resolver blocks; numeric addresses
//   do not). IPv6 addresses are not supported and fail as Failure::Resolve.
// Engine keeps no state between batches; one Engine may run any number of batches. A program
// with an event loop of its own runs the same exchanges without blocking through Flights.h.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "device/Codec.h"

namespace fleet {

constexpr int kDefaultPort = 7070;

struct Endpoint {
  std::string host;  // IPv4 address text or host name
  std::uint16_t port = kDefaultPort;
};

using Request = device::Request;

struct Exchange {
  Endpoint to;
  Request request = Request::ReadOutputs;
  std::uint8_t value = 0;  // the byte a write sends
};

enum class Failure {
  None,
  NoAnswer,    // nothing came within the time limit (every try)
  EmptyReply,  // an empty datagram came
  NoNumber,    // a read's reply holds no digit
  NotAByte,    // a read's reply is a number above 255
  Refused,     // a write's reply is not 0 (or holds no digit)
  Resolve,     // the host name did not resolve, or is not IPv4
  Send,        // the system refused the send
  Receive,     // a receive error, or a reply longer than 8192 bytes
  Skipped,     // an earlier exchange to this controller failed in the same batch
  Stopped,     // stop() returned true before this exchange was done
};

// A short stable word for each kind ("no-answer", "refused", ...), for machines.
std::string_view FailureWord(Failure failure);

struct Outcome {
  bool ok = false;
  std::uint8_t value = 0;  // the byte read; for a write, the byte written
  Failure failure = Failure::None;
  std::string message;  // what failed, in English, without the controller's name
  int tries = 0;        // requests sent
  // The last try's time from its request to its end (reply, time limit or error); 0 when
  // nothing was sent.
  double seconds = 0;
};

struct Limits {
  int timeoutMs = 1000;  // wait for a reply, per try
  int retries = 0;       // tries after the first, for each exchange that failed
};

class Engine {
 public:
  explicit Engine(Limits limits = {}) : limits_(limits) {}

  std::vector<Outcome> Run(const std::vector<Exchange>& batch,
                           const std::function<bool()>& stop = {}) const;

  const Limits& limits() const { return limits_; }

 private:
  Limits limits_;
};

// "input read", "output read", "write".
const char* What(Request request);

// Reads one reply the way every exchange does (see above). Empty: a datagram of no bytes.
Outcome ReadReply(Request request, std::uint8_t value, std::string_view reply);

}  // namespace fleet
