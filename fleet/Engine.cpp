// The engine's batch loop. (One controller at a time until the socket layer offers a
// poll over many sockets.)

#include "fleet/Engine.h"

#include <chrono>
#include <optional>

#include "device/UdpLink.h"

namespace fleet {

namespace {

using Clock = std::chrono::steady_clock;

std::string Tries(int tries) {
  return std::to_string(tries) + (tries == 1 ? " try" : " tries");
}

// One try: a fresh socket, one request, the first datagram from the controller itself.
Outcome Try(const Exchange& exchange, std::uint32_t address, int timeoutMs,
            const std::function<bool()>& stop) {
  Outcome outcome;
  device::UdpLink link;
  try {
    link.Send(exchange.to.host, exchange.to.port, RequestBytes(exchange.request, exchange.value));
  } catch (const device::LinkError& e) {
    outcome.failure = Failure::Send;
    outcome.message = std::string("the ") + What(exchange.request) + " failed: " + e.what();
    return outcome;
  }
  (void)address;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    if (stop && stop()) {
      outcome.failure = Failure::Stopped;
      outcome.message = "stopped";
      return outcome;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    std::optional<device::Datagram> datagram;
    try {
      datagram = link.Receive(static_cast<int>(left < 50 ? left : 50));
    } catch (const device::LinkError& e) {
      outcome.failure = Failure::Receive;
      outcome.message = std::string("the ") + What(exchange.request) + " failed: " + e.what();
      return outcome;
    }
    if (!datagram) continue;
    if (datagram->fromPort != exchange.to.port ||
        device::ResolveIPv4(datagram->fromAddress) != address) {
      continue;  // not the controller's: never taken for its reply
    }
    return ReadReply(exchange.request, exchange.value, datagram->bytes);
  }
  outcome.failure = Failure::NoAnswer;
  outcome.message = std::string("no answer to the ") + What(exchange.request) + " within " +
                    std::to_string(timeoutMs) + " ms";
  return outcome;
}

}  // namespace

std::vector<Outcome> Engine::Run(const std::vector<Exchange>& batch,
                                 const std::function<bool()>& stop) const {
  std::vector<Outcome> outcomes(batch.size());
  std::vector<bool> done(batch.size(), false);
  for (std::size_t first = 0; first < batch.size(); ++first) {
    if (done[first]) continue;
    std::optional<std::uint32_t> address;
    std::string resolveError;
    if (batch[first].to.host.find(':') != std::string::npos) {
      resolveError = batch[first].to.host + ": IPv6 is not supported";
    } else {
      try {
        address = device::ResolveIPv4(batch[first].to.host);
      } catch (const device::LinkError& e) {
        resolveError = e.what();
      }
    }
    bool failed = false;
    for (std::size_t i = first; i < batch.size(); ++i) {
      if (done[i] || batch[i].to.host != batch[first].to.host ||
          batch[i].to.port != batch[first].to.port) {
        continue;
      }
      done[i] = true;
      Outcome& outcome = outcomes[i];
      outcome.value = batch[i].value;
      if (!address) {
        outcome.failure = failed ? Failure::Skipped : Failure::Resolve;
        outcome.message = failed ? "not sent after an earlier failure" : resolveError;
        failed = true;
        continue;
      }
      if (stop && stop()) {
        outcome.failure = Failure::Stopped;
        outcome.message = "stopped";
        continue;
      }
      if (failed) {
        outcome.failure = Failure::Skipped;
        outcome.message = "not sent after an earlier failure";
        continue;
      }
      for (int attempt = 0; attempt <= limits_.retries; ++attempt) {
        outcome = Try(batch[i], *address, limits_.timeoutMs, stop);
        outcome.tries = attempt + 1;
        if (outcome.ok || outcome.failure == Failure::Stopped) break;
      }
      if (!outcome.ok) {
        failed = true;
        if (outcome.failure != Failure::Stopped) {
          outcome.message += " (" + Tries(outcome.tries) + ")";
        }
      }
    }
  }
  return outcomes;
}

}  // namespace fleet
