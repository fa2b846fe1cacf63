// The incremental engine: each try's socket watched by the caller's loop, each try's time
// limit one of its timers.

#include "fleet/Flights.h"

#include <charconv>
#include <optional>
#include <string>

#include "device/Socket.h"
#include "fleet/SendTry.h"

namespace fleet {

namespace {

namespace net = device::net;

constexpr std::size_t kBufferSize = 8192;
// As Engine::Run: far below the usual limit of 1024 descriptors a process may hold.
constexpr std::size_t kMostInFlight = 512;

std::string Tries(int tries) {
  return std::to_string(tries) + (tries == 1 ? " try" : " tries");
}

// "a.b.c.d" only: anything else would need the resolver, which blocks.
std::optional<std::uint32_t> Dotted(const std::string& text) {
  std::uint32_t address = 0;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at == end || *at != '.') return std::nullopt;
      ++at;
    }
    unsigned value = 0;
    const auto [stop, error] = std::from_chars(at, end, value);
    if (error != std::errc() || stop == at || stop - at > 3 || value > 255) return std::nullopt;
    at = stop;
    address = (address << 8) | value;
  }
  if (at != end) return std::nullopt;
  return address;
}

}  // namespace

struct Flights::Sequence {
  net::Endpoint to;
  std::vector<Step> steps;
  std::vector<Outcome> outcomes;
  Done done;
  Iter self;
  std::size_t next = 0;
  // The try in flight.
  net::UdpSocket socket;
  bool inFlight = false;
  int tries = 0;
  Reactor::TimerId timer = 0;
  Reactor::Clock::time_point sent;
  double lastTry = 0;  // seconds from the last try's request to its end; 0 when not sent
};

Flights::Flights(Reactor& reactor, Limits limits) : reactor_(reactor), limits_(limits) {}

Flights::~Flights() {
  for (auto& s : sequences_) EndTry(*s);
}

void Flights::Start(const Endpoint& to, std::vector<Step> steps, Done done) {
  const std::optional<std::uint32_t> address = Dotted(to.host);
  if (!address) {
    std::vector<Outcome> outcomes(steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
      outcomes[i].failure = i == 0 ? Failure::Resolve : Failure::Skipped;
      outcomes[i].value = steps[i].value;
      outcomes[i].message = i == 0 ? to.host + ": not a numeric IPv4 address"
                                   : "not sent: an earlier exchange with it failed";
    }
    done(std::move(outcomes));
    return;
  }
  auto s = std::make_unique<Sequence>();
  s->to = net::Endpoint{*address, to.port};
  s->outcomes.resize(steps.size());
  s->steps = std::move(steps);
  s->done = std::move(done);
  Sequence* raw = s.get();
  sequences_.push_back(std::move(s));
  raw->self = std::prev(sequences_.end());
  waiting_.push_back(raw);
  Pump();
}

// Starts waiting sequences while tries may go out.
void Flights::Pump() {
  if (pumping_) return;
  pumping_ = true;
  while (inFlight_ < kMostInFlight && !waiting_.empty()) {
    Sequence* s = waiting_.front();
    waiting_.pop_front();
    Next(*s);
  }
  pumping_ = false;
}

// Sends the due try, or ends the sequence when every step has its outcome. s may be gone
// after it.
void Flights::Next(Sequence& s) {
  while (!s.inFlight && s.next < s.steps.size()) {
    if (Send(s)) return;
  }
  if (!s.inFlight) Complete(s);
}

void Flights::Complete(Sequence& s) {
  std::vector<Outcome> outcomes = std::move(s.outcomes);
  Done done = std::move(s.done);
  sequences_.erase(s.self);
  done(std::move(outcomes));
  Pump();
}

// One try from a socket of its own: a reply to an earlier try cannot reach it.
bool Flights::Send(Sequence& s) {
  const Step& step = s.steps[s.next];
  ++s.tries;
  s.lastTry = 0;
  const std::string request = device::RequestBytes(step.request, step.value);
  const std::string problem = SendTry(s.socket, s.to, request);
  if (!problem.empty()) {
    Finish(s, Failure::Send, std::string("the ") + What(step.request) + " failed: " + problem);
    return false;
  }
  s.inFlight = true;
  s.sent = Reactor::Clock::now();
  ++inFlight_;
  Sequence* at = &s;
  reactor_.Watch(s.socket.NativeHandle(), Reactor::kRead, [this, at](Reactor::Ready) {
    Receive(*at);
    if (!at->inFlight) Next(*at);
  });
  s.timer =
      reactor_.At(Reactor::Clock::now() + std::chrono::milliseconds(limits_.timeoutMs), [this, at] {
        at->timer = 0;
        if (!at->inFlight) return;
        TryFailed(*at, Failure::NoAnswer,
                  std::string("no answer to the ") + What(at->steps[at->next].request) +
                      " within " + std::to_string(limits_.timeoutMs) + " ms");
        Next(*at);
      });
  return true;
}

// Takes what is queued on the socket: the controller's reply ends the try, datagrams from
// anyone else are dropped.
void Flights::Receive(Sequence& s) {
  char buffer[kBufferSize];
  while (s.inFlight) {
    net::Received got;
    if (!s.socket.ReceiveFrom(buffer, sizeof buffer, got)) {
      const int error = net::LastError();
      if (net::IsInterrupted(error)) continue;
      if (net::IsWouldBlock(error)) return;
      TryFailed(s, Failure::Receive,
                std::string("the ") + What(s.steps[s.next].request) +
                    " failed: receive failed: " + net::ErrorText(error));
      return;
    }
    if (!(got.from == s.to)) continue;  // never taken for the controller's reply
    const Step& step = s.steps[s.next];
    if (got.truncated) {
      TryFailed(s, Failure::Receive,
                std::string("the ") + What(step.request) +
                    " failed: reply longer than the receive buffer");
      return;
    }
    Outcome outcome = ReadReply(step.request, step.value, std::string_view(buffer, got.size));
    if (outcome.ok) {
      EndTry(s);
      outcome.tries = s.tries;
      outcome.seconds = s.lastTry;
      s.outcomes[s.next] = std::move(outcome);
      Advance(s);
    } else {
      TryFailed(s, outcome.failure, outcome.message);
    }
  }
}

void Flights::EndTry(Sequence& s) {
  if (s.inFlight) {
    s.lastTry = std::chrono::duration<double>(Reactor::Clock::now() - s.sent).count();
    --inFlight_;
    reactor_.Unwatch(s.socket.NativeHandle());
  }
  if (s.timer != 0) reactor_.Cancel(s.timer);
  s.timer = 0;
  s.inFlight = false;
  s.socket.Close();
}

// A try failed: try again while retries are left, else the step fails.
void Flights::TryFailed(Sequence& s, Failure failure, const std::string& message) {
  EndTry(s);
  if (s.tries <= limits_.retries) return;  // Next sends the next try
  Finish(s, failure, message);
}

// The current step fails after its tries; the rest is not sent.
void Flights::Finish(Sequence& s, Failure failure, const std::string& message) {
  if (s.tries <= limits_.retries && failure == Failure::Send) return;  // try again
  Outcome& outcome = s.outcomes[s.next];
  outcome.ok = false;
  outcome.failure = failure;
  outcome.tries = s.tries;
  outcome.seconds = s.lastTry;
  outcome.value = s.steps[s.next].value;
  outcome.message = message + " (" + Tries(s.tries) + ")";
  for (++s.next; s.next < s.steps.size(); ++s.next) {
    Outcome& rest = s.outcomes[s.next];
    rest.failure = Failure::Skipped;
    rest.message = "not sent: an earlier exchange with it failed";
    rest.value = s.steps[s.next].value;
  }
}

void Flights::Advance(Sequence& s) {
  ++s.next;
  s.tries = 0;
}

}  // namespace fleet
