// One exchange (GetOutputStatus) against a loopback echo controller, against the least a
// round trip can cost: a send and a receive with a time limit (two system calls), with the
// same 8-byte request to the same server, in the same process and run. Printed beside it:
// the three-call round trip (sendto, poll, recvfrom), and the same exchange addressed by a
// host name that /etc/hosts gives a loopback address (looked up for every request).
// Interleaved blocks, their order turned every round; medians.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchStats.h"
#include "bench/OneCpu.h"
#include "device/UdpLink.h"
#include "device/VORuzovU.h"

namespace {

constexpr int kRounds = 40;
constexpr int kPerBlock = 250;

// Answers every datagram with the output byte in decimal, from its own thread.
class EchoController {
 public:
  explicit EchoController(std::uint32_t address = INADDR_LOOPBACK) : address_(address) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(address_);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      std::perror("bench_exchange: echo socket");
      std::exit(1);
    }
    socklen_t len = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len);
    port_ = ntohs(local.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~EchoController() {
    stop_ = true;
    // One datagram to wake the blocked receive.
    const int wake = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    to.sin_addr.s_addr = htonl(address_);
    ::sendto(wake, "", 0, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(wake);
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  void Serve() {
    char buffer[64];
    while (!stop_) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t got =
          ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (got <= 0) continue;
      ::sendto(fd_, "165", 3, 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }

  std::uint32_t address_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// What a client that waits with poll does for one request and one reply.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    to_.sin_family = AF_INET;
    to_.sin_port = htons(port);
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  ~RawClient() { ::close(fd_); }
  bool Exchange() {
    if (::sendto(fd_, "VEDOVIZ2", 8, 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_) != 8)
      return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 1000) != 1) return false;
    char buffer[8192];
    return ::recvfrom(fd_, buffer, sizeof buffer, 0, nullptr, nullptr) > 0;
  }

 private:
  int fd_ = -1;
  sockaddr_in to_{};
};

// The floor: a connected socket whose receive has a one-second limit set once, so one
// exchange is one send and one receive.
class FloorClient {
 public:
  explicit FloorClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval limit{1, 0};
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 ||
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) {
      std::perror("bench_exchange: floor socket");
      std::exit(1);
    }
  }
  ~FloorClient() { ::close(fd_); }
  bool Exchange() {
    if (::send(fd_, "VEDOVIZ2", 8, 0) != 8) return false;
    char buffer[8192];
    return ::recv(fd_, buffer, sizeof buffer, 0) > 0;
  }

 private:
  int fd_ = -1;
};

struct LoopbackName {
  std::string name;
  std::uint32_t address = 0;
};

// A name the resolver answers from /etc/hosts with a loopback address (the machine's own
// name usually is one), other than "localhost", which the link knows without a lookup.
// None when the resolver would ask DNS first: no query may leave the machine.
std::optional<LoopbackName> FindLoopbackName() {
  std::ifstream nss("/etc/nsswitch.conf");
  bool filesFirst = false;
  for (std::string line; std::getline(nss, line);) {
    std::istringstream words(line);
    std::string key, first;
    if (words >> key >> first && key == "hosts:") filesFirst = first == "files";
  }
  if (!filesFirst) return std::nullopt;
  // The machine's own name first, when it is one of them.
  char own[256] = {};
  ::gethostname(own, sizeof own - 1);
  std::optional<LoopbackName> found;
  std::ifstream hosts("/etc/hosts");
  for (std::string line; std::getline(hosts, line);) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string address, name;
    in_addr parsed{};
    if (!(words >> address) || ::inet_pton(AF_INET, address.c_str(), &parsed) != 1) continue;
    const std::uint32_t host = ntohl(parsed.s_addr);
    if ((host >> 24) != 127) continue;
    while (words >> name) {
      if (name.find("localhost") != std::string::npos) continue;
      if (name == own) return LoopbackName{name, host};
      if (!found) found = LoopbackName{name, host};
    }
  }
  return found;
}

}  // namespace

int main() {
  bench::StayOnOneCpu();
  EchoController echo;
  const std::optional<LoopbackName> named = FindLoopbackName();
  EchoController namedEcho(named ? named->address : INADDR_LOOPBACK);
  RawClient raw(echo.port());
  FloorClient floor(echo.port());
  device::UdpLink link;
  link.SetActive(true);

  int failures = 0;
  const auto ours = [&](const std::string& host, std::uint16_t port) {
    std::uint8_t value = 0;
    const bool ok = device::GetOutputStatus(link, host, port, value);
    return ok && value == 165;
  };
  struct Way {
    const char* name;
    std::function<bool()> exchange;
    std::vector<double> micros;
  };
  std::array<Way, 4> ways = {{
      {"GetOutputStatus", [&] { return ours("127.0.0.1", echo.port()); }, {}},
      {"send/recv floor", [&] { return floor.Exchange(); }, {}},
      {"sendto/poll/recvfrom", [&] { return raw.Exchange(); }, {}},
      {"GetOutputStatus by host name",
       [&] { return named ? ours(named->name, namedEcho.port()) : true; },
       {}},
  }};
  // Warm-up: caches, the scheduler's idea of the two threads.
  for (int i = 0; i < 500; ++i) {
    for (Way& way : ways) failures += way.exchange() ? 0 : 1;
  }
  // Per round, the median of each block; the targets take the median of the rounds' ratios.
  std::vector<double> vsFloor, vsRaw, byName;
  for (int round = 0; round < kRounds; ++round) {
    std::array<double, 4> block{};
    for (std::size_t k = 0; k < ways.size(); ++k) {
      const std::size_t which = (static_cast<std::size_t>(round) + k) % ways.size();
      Way& way = ways[which];
      std::vector<double> samples;
      for (int i = 0; i < kPerBlock; ++i) {
        const auto t0 = bench::Clock::now();
        failures += way.exchange() ? 0 : 1;
        samples.push_back(bench::Micros(bench::Clock::now() - t0));
      }
      block[which] = bench::Median(samples);
      way.micros.insert(way.micros.end(), samples.begin(), samples.end());
    }
    vsFloor.push_back(block[0] / block[1]);
    vsRaw.push_back(block[0] / block[2]);
    byName.push_back(block[3] / block[0]);
  }
  std::printf("exchange: medians (p90) of %zu exchanges each in %d rounds, %d failures:",
              ways[0].micros.size(), kRounds, failures);
  for (const Way& way : ways) {
    if (&way == &ways[3] && !named) continue;
    std::printf("%s %s %.1f us (%.1f)", &way == ways.data() ? "" : ",", way.name,
                bench::Median(way.micros), bench::Percentile(way.micros, 0.9));
  }
  std::printf("\n(figures, no target: GetOutputStatus / sendto-poll-recvfrom %.2f; ",
              bench::Median(vsRaw));
  if (named) {
    std::printf("by host name (%s, from /etc/hosts) / by address %.2f)\n", named->name.c_str(),
                bench::Median(byName));
  } else {
    std::printf(
        "no host-name case: /etc/hosts names no loopback address but localhost, or "
        "the resolver asks DNS first)\n");
  }
  bench::Outcome outcome;
  outcome.MoreWorkThanBaseline("exchange vs two-call floor", bench::Median(vsFloor), 1.5);
  if (failures != 0) outcome.Failed();
  return outcome.ExitStatus();
}
