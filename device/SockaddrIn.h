#pragma once
// Endpoints to and from the system's IPv4 socket addresses, for the per-system socket
// files only. Include it after the system's socket headers: POSIX and Winsock both declare
// sockaddr_in, addrinfo and the byte-order calls under these names.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "device/Socket.h"

namespace device::net::detail {

inline sockaddr_in ToSockaddr(const Endpoint& e) {
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(e.port);
  sin.sin_addr.s_addr = htonl(e.address);
  return sin;
}

inline Endpoint FromSockaddr(const sockaddr_in& sin) {
  return {ntohl(sin.sin_addr.s_addr), ntohs(sin.sin_port)};
}

// The first IPv4 address of a resolver's answer; false when it holds none.
inline bool FirstIPv4(const addrinfo* found, std::uint32_t& address) {
  for (const addrinfo* it = found; it != nullptr; it = it->ai_next) {
    if (it->ai_family == AF_INET && it->ai_addr != nullptr &&
        static_cast<std::size_t>(it->ai_addrlen) >= sizeof(sockaddr_in)) {
      sockaddr_in sin;
      std::memcpy(&sin, it->ai_addr, sizeof sin);
      address = ntohl(sin.sin_addr.s_addr);
      return true;
    }
  }
  return false;
}

// The hints for an IPv4 UDP lookup.
inline addrinfo UdpV4Hints() {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  return hints;
}

}  // namespace device::net::detail
