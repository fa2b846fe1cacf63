#pragma once
// What waits in a UDP socket's receive queue, seen from outside the socket's owner (the
// link inside the code under test, the simulator in another process): the kernel's table
// of IPv4 UDP sockets, by local port.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace support {

// The bytes the kernel holds for the IPv4 UDP sockets on this local port (0: nothing
// queued), or nothing when no socket has that port.
std::optional<std::size_t> QueuedBytes(std::uint16_t localPort);

// Waits until a datagram waits on the socket of this local port (a reply that came in);
// false when none did within limit.
bool WaitUntilQueued(std::uint16_t localPort, std::chrono::milliseconds limit);

// Waits until the socket of this local port has taken in everything sent to it; false when
// something still waited after limit.
bool WaitUntilDrained(std::uint16_t localPort, std::chrono::milliseconds limit);

}  // namespace support
