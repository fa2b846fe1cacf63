#include "support/UdpQueue.h"

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace support {

namespace {

using Clock = std::chrono::steady_clock;

// Checks the queue until ready says yes. The kernel tells nobody but the socket's owner
// when a queue changes, so this one wait looks again every millisecond.
bool WaitFor(std::uint16_t localPort, const std::function<bool(std::size_t)>& ready,
             std::chrono::milliseconds limit) {
  const Clock::time_point until = Clock::now() + limit;
  while (true) {
    const std::optional<std::size_t> queued = QueuedBytes(localPort);
    if (queued && ready(*queued)) return true;
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

std::optional<std::size_t> QueuedBytes(std::uint16_t localPort) {
  // "  sl  local_address rem_address   st tx_queue:rx_queue ...", addresses and sizes in hex:
  // "   7: 0100007F:1B9E 00000000:0000 07 00000000:00000300 ..."
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);  // the heading
  std::optional<std::size_t> total;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    if (!(fields >> slot >> local >> remote >> state >> queues)) continue;
    const std::size_t colon = local.find(':');
    const std::size_t split = queues.find(':');
    if (colon == std::string::npos || split == std::string::npos) continue;
    if (std::stoul(local.substr(colon + 1), nullptr, 16) != localPort) continue;
    total = total.value_or(0) + std::stoul(queues.substr(split + 1), nullptr, 16);
  }
  return total;
}

bool WaitUntilQueued(std::uint16_t localPort, std::chrono::milliseconds limit) {
  return WaitFor(
      localPort, [](std::size_t bytes) { return bytes > 0; }, limit);
}

bool WaitUntilDrained(std::uint16_t localPort, std::chrono::milliseconds limit) {
  return WaitFor(
      localPort, [](std::size_t bytes) { return bytes == 0; }, limit);
}

}  // namespace support
