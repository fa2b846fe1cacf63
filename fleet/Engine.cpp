// The engine's batch loop: one poll over the sockets of every exchange in flight.

#include "fleet/Engine.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

#include "device/Socket.h"
#include "device/UdpLink.h"
#include "fleet/SendTry.h"

namespace fleet {

namespace {

namespace net = device::net;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBufferSize = 8192;
// A stop request is noticed within this long, whatever the time limits.
constexpr int kStopSliceMs = 50;
// Sockets open at once: far below the usual limit of 1024 descriptors a process may hold.
constexpr std::size_t kMostInFlight = 512;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

std::string Tries(int tries) {
  return std::to_string(tries) + (tries == 1 ? " try" : " tries");
}

// The exchanges of one controller, one after another.
struct Queue {
  std::vector<std::size_t> exchanges;  // indexes into the batch, in batch order
  std::size_t next = 0;                // the exchange in flight or due
  std::optional<net::Endpoint> to;     // empty: the lookup failed
  std::string lookupError;
  // The try in flight.
  net::UdpSocket socket;
  bool inFlight = false;
  int tries = 0;
  Clock::time_point sent, deadline;
  Clock::duration lastTry{};  // the last try's, from its request to its end
};

class BatchRun {
 public:
  BatchRun(const std::vector<Exchange>& batch, const Limits& limits,
           const std::function<bool()>& stop)
      : batch_(batch), limits_(limits), stop_(stop), outcomes_(batch.size()) {}

  std::vector<Outcome> Run() {
    Group();
    std::vector<net::PollItem> items;
    std::vector<Queue*> polled;
    while (true) {
      if (stop_ && stop_()) {
        StopAll();
        break;
      }
      StartDue();
      items.clear();
      polled.clear();
      Clock::time_point soonest = Clock::time_point::max();
      for (Queue& queue : queues_) {
        if (!queue.inFlight) continue;
        net::PollItem item;
        item.handle = queue.socket.NativeHandle();
        items.push_back(item);
        polled.push_back(&queue);
        soonest = std::min(soonest, queue.deadline);
      }
      if (items.empty()) break;  // nothing in flight and nothing due: all done
      const auto now = Clock::now();
      long long waitMs = std::chrono::ceil<std::chrono::milliseconds>(soonest - now).count();
      waitMs = std::clamp(waitMs, 0LL, static_cast<long long>(stop_ ? kStopSliceMs : 1 << 30));
      const int ready = net::Poll(items, static_cast<int>(waitMs));
      if (ready < 0 && !net::IsInterrupted(net::LastError())) {
        // The poll itself failed: every exchange in flight fails with its reason.
        const std::string reason = net::ErrorText(net::LastError());
        for (Queue* queue : polled)
          TryFailed(*queue, Failure::Receive, "waiting failed: " + reason);
        continue;
      }
      for (std::size_t k = 0; k < items.size(); ++k) {
        if (items[k].readable || items[k].failed) Receive(*polled[k]);
      }
      const auto later = Clock::now();
      for (Queue* queue : polled) {
        if (queue->inFlight && later >= queue->deadline) {
          TryFailed(*queue, Failure::NoAnswer,
                    std::string("no answer to the ") + What(Current(*queue).request) + " within " +
                        std::to_string(limits_.timeoutMs) + " ms");
        }
      }
    }
    return std::move(outcomes_);
  }

 private:
  const Exchange& Current(const Queue& queue) const { return batch_[queue.exchanges[queue.next]]; }
  Outcome& CurrentOutcome(const Queue& queue) { return outcomes_[queue.exchanges[queue.next]]; }
  bool Done(const Queue& queue) const { return queue.next >= queue.exchanges.size(); }

  // One queue per address and port as written, each host text looked up once.
  void Group() {
    std::map<std::pair<std::string, std::uint16_t>, std::size_t> index;
    std::map<std::string, std::pair<std::optional<std::uint32_t>, std::string>> lookups;
    for (std::size_t i = 0; i < batch_.size(); ++i) {
      const Endpoint& to = batch_[i].to;
      const auto key = std::make_pair(to.host, to.port);
      auto found = index.find(key);
      if (found == index.end()) {
        auto lookup = lookups.find(to.host);
        if (lookup == lookups.end()) lookup = lookups.emplace(to.host, LookUp(to.host)).first;
        queues_.emplace_back();
        Queue& queue = queues_.back();
        if (lookup->second.first) {
          queue.to = net::Endpoint{*lookup->second.first, to.port};
        } else {
          queue.lookupError = lookup->second.second;
        }
        found = index.emplace(key, queues_.size() - 1).first;
      }
      queues_[found->second].exchanges.push_back(i);
    }
    for (Queue& queue : queues_) {
      if (!queue.to) FailRest(queue, Failure::Resolve, queue.lookupError);
    }
  }

  static std::pair<std::optional<std::uint32_t>, std::string> LookUp(const std::string& host) {
    if (host.find(':') != std::string::npos) {
      return {std::nullopt, host + ": IPv6 is not supported (IPv4 addresses and host names only)"};
    }
    try {
      return {device::ResolveIPv4(host), {}};
    } catch (const device::LinkError& e) {
      return {std::nullopt, e.what()};
    }
  }

  // Sends the due exchange of every idle queue, up to the limit of sockets in flight.
  void StartDue() {
    for (Queue& queue : queues_) {
      if (inFlight_ >= kMostInFlight) return;
      while (!queue.inFlight && !Done(queue)) {
        if (Send(queue)) break;
      }
    }
  }

  // One try from a socket of its own: a reply to an earlier try cannot reach it.
  bool Send(Queue& queue) {
    const Exchange& exchange = Current(queue);
    ++queue.tries;
    queue.lastTry = {};
    const std::string request = device::RequestBytes(exchange.request, exchange.value);
    const std::string problem = SendTry(queue.socket, *queue.to, request);
    if (!problem.empty()) {
      Finish(queue, Failure::Send,
             std::string("the ") + What(exchange.request) + " failed: " + problem);
      return false;
    }
    queue.inFlight = true;
    ++inFlight_;
    queue.sent = Clock::now();
    queue.deadline = queue.sent + std::chrono::milliseconds(limits_.timeoutMs);
    return true;
  }

  // Takes what is queued on the socket: the controller's reply ends the try, datagrams
  // from anyone else are dropped.
  void Receive(Queue& queue) {
    char buffer[kBufferSize];
    while (queue.inFlight) {
      net::Received got;
      if (!queue.socket.ReceiveFrom(buffer, sizeof buffer, got)) {
        const int error = net::LastError();
        if (net::IsInterrupted(error)) continue;
        if (net::IsWouldBlock(error)) return;
        TryFailed(queue, Failure::Receive,
                  std::string("the ") + What(Current(queue).request) +
                      " failed: receive failed: " + net::ErrorText(error));
        return;
      }
      if (!(got.from == *queue.to)) continue;  // never taken for the controller's reply
      const Exchange& exchange = Current(queue);
      if (got.truncated) {
        TryFailed(queue, Failure::Receive,
                  std::string("the ") + What(exchange.request) +
                      " failed: reply longer than the receive buffer");
        return;
      }
      Outcome outcome =
          ReadReply(exchange.request, exchange.value, std::string_view(buffer, got.size));
      if (outcome.ok) {
        EndTry(queue);
        outcome.tries = queue.tries;
        outcome.seconds = Seconds(queue.lastTry);
        CurrentOutcome(queue) = std::move(outcome);
        Advance(queue);
      } else {
        TryFailed(queue, outcome.failure, outcome.message);
      }
    }
  }

  void EndTry(Queue& queue) {
    if (queue.inFlight) {
      --inFlight_;
      queue.lastTry = Clock::now() - queue.sent;
    }
    queue.inFlight = false;
    queue.socket.Close();
  }

  // A try failed: try again while retries are left, else the exchange fails.
  void TryFailed(Queue& queue, Failure failure, const std::string& message) {
    EndTry(queue);
    if (queue.tries <= limits_.retries) return;  // StartDue sends the next try
    Finish(queue, failure, message);
  }

  // The current exchange fails after its tries; the rest of the queue is not sent.
  void Finish(Queue& queue, Failure failure, const std::string& message) {
    if (queue.tries <= limits_.retries && failure == Failure::Send) return;  // try again
    Outcome& outcome = CurrentOutcome(queue);
    outcome.ok = false;
    outcome.failure = failure;
    outcome.tries = queue.tries;
    outcome.seconds = Seconds(queue.lastTry);
    outcome.value = Current(queue).value;
    outcome.message = message + " (" + Tries(queue.tries) + ")";
    ++queue.next;
    FailRest(queue, Failure::Skipped, "not sent: an earlier exchange with it failed");
  }

  void Advance(Queue& queue) {
    ++queue.next;
    queue.tries = 0;
  }

  void FailRest(Queue& queue, Failure failure, const std::string& message) {
    for (; !Done(queue); ++queue.next) {
      Outcome& outcome = CurrentOutcome(queue);
      outcome.failure = failure;
      outcome.message = message;
      outcome.value = Current(queue).value;
    }
  }

  void StopAll() {
    for (Queue& queue : queues_) {
      EndTry(queue);
      FailRest(queue, Failure::Stopped, "stopped");
    }
  }

  const std::vector<Exchange>& batch_;
  const Limits& limits_;
  const std::function<bool()>& stop_;
  std::vector<Outcome> outcomes_;
  std::vector<Queue> queues_;
  std::size_t inFlight_ = 0;
};

}  // namespace

std::vector<Outcome> Engine::Run(const std::vector<Exchange>& batch,
                                 const std::function<bool()>& stop) const {
  return BatchRun(batch, limits_, stop).Run();
}

}  // namespace fleet
