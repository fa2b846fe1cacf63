#include "tools/relaysim/Server.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>

#include "device/Codec.h"
#include "device/UdpLink.h"
#include "tools/common/Numbers.h"
#include "tools/relaysim/Console.h"

namespace relaysim {

namespace net = device::net;

namespace {

// Datagrams taken from one socket per turn of the loop: enough to keep up with a flood,
// few enough that the other controllers and the console are not kept waiting.
constexpr int kRequestsPerTurn = 64;

Clock::duration Seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

Clock::duration WiggleInterval(const Simulator& sim) {
  return Seconds(sim.wiggleSeconds > 0 ? sim.wiggleSeconds : 3600.0);
}

std::size_t Share(std::size_t n, double fraction) {
  return static_cast<std::size_t>(std::lround(static_cast<double>(n) * fraction));
}

}  // namespace

std::vector<bool> SpreadEvenly(std::size_t n, std::size_t k) {
  std::vector<bool> chosen(n, false);
  if (n == 0) return chosen;
  for (std::size_t i = 0; i < n; ++i) chosen[i] = (i + 1) * k / n > i * k / n;
  return chosen;
}

Server::Server(const Options& options)
    : options_(options), random_(static_cast<std::uint32_t>(options.seed)) {}

bool Server::Open(std::string& error, bool& usage) {
  usage = false;
  std::uint32_t first = 0;
  try {
    first = device::ResolveIPv4(options_.bind);
  } catch (const std::exception&) {
    error = "cannot resolve --bind address '" + options_.bind + "'";
    usage = true;
    return false;
  }
  const auto count = static_cast<std::size_t>(options_.controllers);
  if (std::uint64_t{first} + count - 1 > 0xFFFFFFFFull) {
    error = "--controllers " + std::to_string(count) + " from " + options_.bind +
            " runs past 255.255.255.255";
    usage = true;
    return false;
  }
  controllers_.resize(count);
  auto port = static_cast<std::uint16_t>(options_.port);
  for (std::size_t i = 0; i < count; ++i) {
    Controller& c = controllers_[i];
    c.sim = options_.initial;
    const net::Endpoint local{static_cast<std::uint32_t>(first + i), port};
    if (!c.socket.Open() || !c.socket.SetNonBlocking(true) || !c.socket.Bind(local) ||
        !c.socket.LocalEndpoint(c.local)) {
      error =
          "cannot listen on " + net::EndpointText(local) + ": " + net::ErrorText(net::LastError());
      return false;
    }
    // Port 0 picks a free port for the first; the others share it.
    port = c.local.port;
  }

  // The silent ones, then the delayed ones among the rest, spread evenly.
  const std::vector<bool> silent = SpreadEvenly(count, Share(count, options_.silentFraction));
  std::vector<std::size_t> others;
  for (std::size_t i = 0; i < count; ++i) {
    if (silent[i]) {
      controllers_[i].sim.faults.silent = true;
    } else {
      others.push_back(i);
    }
  }
  const std::vector<bool> delayed =
      SpreadEvenly(others.size(), Share(others.size(), options_.delayedFraction));
  for (std::size_t j = 0; j < others.size(); ++j) {
    if (!delayed[j]) controllers_[others[j]].sim.faults.delayMs = 0;
  }
  if (count > 1) {
    for (const Controller& c : controllers_) {
      if (c.sim.faults.silent) {
        Log(net::EndpointText(c.local) + " is silent");
      } else if (c.sim.faults.delayMs > 0) {
        Log(net::EndpointText(c.local) + " is delayed " + std::to_string(c.sim.faults.delayMs) +
            " ms");
      }
    }
  }
  return true;
}

std::string Server::ListeningLine() const {
  std::string line = "relaysim listening on " + net::EndpointText(controllers_.front().local);
  if (controllers_.size() > 1) line += " to " + net::AddressText(controllers_.back().local.address);
  return line;
}

void Server::Log(const std::string& line) const {
  if (!options_.quiet) std::fprintf(stderr, "relaysim: %s\n", line.c_str());
}

std::string Server::Where(const Controller& c) const {
  return controllers_.size() > 1 ? " to " + net::EndpointText(c.local) : std::string();
}

int Server::Run() {
  const auto start = Clock::now();
  for (Controller& c : controllers_) c.nextWiggle = start + WiggleInterval(c.sim);
  std::vector<net::PollItem> items;
  while (true) {
    for (const Controller& c : controllers_) {
      if (c.sim.quitRequested) {
        Log("stopping on quit");
        return 0;
      }
    }
    items.clear();
    AddConsolePollItems(items);
    for (const Controller& c : controllers_) {
      net::PollItem item;
      item.handle = c.socket.NativeHandle();
      items.push_back(item);
    }
    const int ready = net::Poll(items, Timeout());
    if (ready < 0) {
      const int err = net::LastError();
      if (net::IsInterrupted(err)) continue;
      std::fprintf(stderr, "relaysim: poll: %s\n", net::ErrorText(err).c_str());
      return 1;
    }
    const ConsoleEvents events =
        TakeConsoleEvents(std::span<const net::PollItem>(items).first(kConsolePollItems));
    if (events.stop) {
      Log("stopping on signal");
      return 0;
    }
    if (ready > 0) {
      for (std::size_t i = 0; i < controllers_.size(); ++i) {
        const net::PollItem& item = items[kConsolePollItems + i];
        if (item.readable || item.failed) ReadRequests(i);
      }
    }
    HandleConsole(events.input);
    SendDue();
    Wiggle();
  }
}

int Server::Timeout() const {
  Clock::time_point next = Clock::time_point::max();
  if (!queue_.Empty()) next = queue_.NextDue();
  for (const Controller& c : controllers_) {
    if (c.sim.wiggleSeconds > 0) next = std::min(next, c.nextWiggle);
  }
  if (next == Clock::time_point::max()) return -1;
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count() + 1;
  return ms < 0 ? 0 : static_cast<int>(std::min<long long>(ms, 60000));
}

void Server::ReadRequests(std::size_t index) {
  for (int n = 0; n < kRequestsPerTurn; ++n) {
    char buffer[65536];
    net::Received got;
    if (!controllers_[index].socket.ReceiveFrom(buffer, sizeof buffer, got)) {
      const int err = net::LastError();
      if (net::IsInterrupted(err)) continue;
      if (!net::IsWouldBlock(err)) Log("receive failed: " + net::ErrorText(err));
      return;
    }
    HandleRequest(index, std::string_view(buffer, got.size), got.from);
  }
}

void Server::HandleRequest(std::size_t index, std::string_view request, const net::Endpoint& from) {
  Controller& c = controllers_[index];
  Simulator& sim = c.sim;
  Log("request from " + net::EndpointText(from) + Where(c) + " " + Printable(request));
  const double roll = static_cast<double>(random_()) / 4294967296.0;
  const std::optional<device::ParsedRequest> parsed = device::ParseRequest(request);
  if (!parsed) {
    Log("no reply: unknown request");
    return;
  }
  if (sim.faults.silent) {
    Log("no reply: silent");
    return;
  }
  if (roll < sim.faults.drop) {
    Log("no reply: dropped");
    return;
  }
  std::string reply = sim.Answer(*parsed);
  const auto now = Clock::now();
  const auto due = now + std::chrono::milliseconds(sim.faults.delayMs);
  if (sim.faults.lateDuplicateMs > 0) {
    const auto later = due + std::chrono::milliseconds(sim.faults.lateDuplicateMs);
    if (!queue_.Push({later, index, from, reply, true})) {
      Log("no late duplicate: " + std::to_string(queue_.Size()) + " replies already wait");
    }
  }
  if (!queue_.Push({due, index, from, std::move(reply), false})) {
    Log("no reply: " + std::to_string(queue_.Size()) + " replies already wait");
  }
}

void Server::SendDue() {
  const auto now = Clock::now();
  while (auto reply = queue_.PopDue(now)) {
    Controller& c = controllers_[reply->controller];
    long sent;
    int err = 0;
    do {
      sent = c.socket.SendTo(reply->to, reply->bytes);
      if (sent < 0) err = net::LastError();
    } while (sent < 0 && net::IsInterrupted(err));
    const std::string to = net::EndpointText(reply->to);
    const std::string from = controllers_.size() > 1 ? " from " + net::EndpointText(c.local) : "";
    if (sent < 0) {
      Log("reply to " + to + from + " failed: " + net::ErrorText(err));
    } else {
      Log(std::string(reply->duplicate ? "late duplicate to " : "reply to ") + to + from + " " +
          Printable(reply->bytes));
    }
  }
}

void Server::Wiggle() {
  const auto now = Clock::now();
  for (Controller& c : controllers_) {
    if (c.sim.wiggleSeconds <= 0 || now < c.nextWiggle) continue;
    c.sim.WiggleStep();
    c.nextWiggle = now + WiggleInterval(c.sim);
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(c.sim.inputs));
    const std::string of = controllers_.size() > 1 ? " of " + net::EndpointText(c.local) : "";
    Log("inputs" + of + " now " + text);
  }
}

void Server::HandleConsole(const std::string& input) {
  console_ += input;
  std::size_t end;
  while ((end = console_.find('\n')) != std::string::npos) {
    std::string line = console_.substr(0, end);
    console_.erase(0, end + 1);
    HandleConsoleLine(std::move(line));
  }
  // A line without end this long is no command; drop it rather than grow.
  if (console_.size() > 65536) console_.clear();
}

void Server::HandleConsoleLine(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();  // a CR LF line end
  if (line.find_first_not_of(" \t\r") == std::string::npos) return;
  const std::string typed = line;
  std::size_t index = 0;
  std::string answer;
  if (line.front() == '@') {
    // "@K command": the K-th controller.
    const std::size_t end = std::min(line.find_first_of(" \t"), line.size());
    const auto k = cli::ParseWhole(std::string_view(line).substr(1, end - 1), 1,
                                   static_cast<long long>(controllers_.size()));
    if (!k) {
      answer = "error: @K names a controller, 1 to " + std::to_string(controllers_.size());
    } else {
      index = static_cast<std::size_t>(*k - 1);
      line.erase(0, end);
    }
  }
  if (answer.empty()) {
    Controller& c = controllers_[index];
    const double wiggleBefore = c.sim.wiggleSeconds;
    answer = c.sim.Command(line);
    if (c.sim.wiggleSeconds != wiggleBefore) c.nextWiggle = Clock::now() + WiggleInterval(c.sim);
  }
  std::printf("%s\n", answer.c_str());
  std::fflush(stdout);
  Log("command " + Printable(typed) + ": " + answer.substr(0, answer.find(' ')));
}

}  // namespace relaysim
