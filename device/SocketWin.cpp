// The socket layer on Windows (Winsock 2).
// winsock2.h first: the others build on its types.
#include <winsock2.h>

#include <mswsock.h>  // SIO_UDP_CONNRESET
#include <windows.h>
#include <ws2tcpip.h>

#include <cstring>
#include <vector>

#include "device/SockaddrIn.h"
#include "device/Socket.h"

namespace device::net {

using detail::FromSockaddr;
using detail::ToSockaddr;

namespace {

SOCKET Sock(Handle h) {
  return static_cast<SOCKET>(h);
}

// Winsock needs one start-up per process before the first socket call. The error of a
// failed start-up is kept, so every later call reports it.
int StartUp() {
  static const int error = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (error != 0) ::WSASetLastError(error);
  return error;
}

}  // namespace

int LastError() {
  return ::WSAGetLastError();
}

std::string ErrorText(int error) {
  char* text = nullptr;
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = n > 0 && text != nullptr ? std::string(text, n) : std::string();
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  const std::string code = "socket error " + std::to_string(error);
  return message.empty() ? code : message + " (" + code + ")";
}

bool IsInterrupted(int error) {
  return error == WSAEINTR;
}

bool IsWouldBlock(int error) {
  return error == WSAEWOULDBLOCK;
}

int LookUpIPv4(const std::string& name, std::uint32_t& address) {
  if (const int err = StartUp(); err != 0) return err;
  const addrinfo hints = detail::UdpV4Hints();
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (rc != 0) return rc;
  const bool any = detail::FirstIPv4(found, address);
  if (found != nullptr) ::freeaddrinfo(found);
  return any ? 0 : WSAHOST_NOT_FOUND;
}

std::string LookUpErrorText(int error) {
  // getaddrinfo's codes are Winsock error codes here.
  return ErrorText(error);
}

bool UdpSocket::Open() {
  Close();
  if (StartUp() != 0) return false;
  const SOCKET s =
      ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return false;
  handle_ = static_cast<Handle>(s);
  ReportConnectionResets(false);
  return true;
}

void UdpSocket::Close() {
  if (handle_ != kNoSocket) ::closesocket(Sock(handle_));
  handle_ = kNoSocket;
}

bool UdpSocket::SetNonBlocking(bool on) {
  u_long value = on ? 1 : 0;
  return ::ioctlsocket(Sock(handle_), FIONBIO, &value) == 0;
}

bool UdpSocket::SetBroadcast(bool on) {
  const BOOL value = on ? TRUE : FALSE;
  return ::setsockopt(Sock(handle_), SOL_SOCKET, SO_BROADCAST,
                      reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

bool UdpSocket::ReportConnectionResets(bool on) {
  BOOL value = on ? TRUE : FALSE;
  DWORD returned = 0;
  return ::WSAIoctl(Sock(handle_), SIO_UDP_CONNRESET, &value, sizeof value, nullptr, 0, &returned,
                    nullptr, nullptr) == 0;
}

bool UdpSocket::Bind(const Endpoint& local) {
  const sockaddr_in sin = ToSockaddr(local);
  return ::bind(Sock(handle_), reinterpret_cast<const sockaddr*>(&sin), sizeof sin) == 0;
}

bool UdpSocket::LocalEndpoint(Endpoint& local) const {
  sockaddr_in sin{};
  int len = sizeof sin;
  if (::getsockname(Sock(handle_), reinterpret_cast<sockaddr*>(&sin), &len) != 0) return false;
  local = FromSockaddr(sin);
  return true;
}

long UdpSocket::SendTo(const Endpoint& to, std::string_view bytes) {
  const sockaddr_in sin = ToSockaddr(to);
  // A datagram this large cannot be sent at all; say so the way the system would.
  if (bytes.size() > 0x7FFFFFFF) {
    ::WSASetLastError(WSAEMSGSIZE);
    return -1;
  }
  return ::sendto(Sock(handle_), bytes.data(), static_cast<int>(bytes.size()), 0,
                  reinterpret_cast<const sockaddr*>(&sin), sizeof sin);
}

bool UdpSocket::ReceiveFrom(char* buffer, std::size_t size, Received& got) {
  sockaddr_in from{};
  int len = sizeof from;
  const int cap = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
  const int n = ::recvfrom(Sock(handle_), buffer, cap, 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n >= 0) {
    got.size = static_cast<std::size_t>(n);
    got.truncated = false;
  } else if (::WSAGetLastError() == WSAEMSGSIZE) {
    // The datagram was longer than the buffer: Windows fills the buffer, drops the rest
    // and reports it as an error.
    got.size = static_cast<std::size_t>(cap);
    got.truncated = true;
  } else {
    return false;
  }
  got.from = FromSockaddr(from);
  return true;
}

int Poll(std::span<PollItem> items, int timeoutMs) {
  // WSAPoll fails on anything that is not a socket, so skipped items stay out of its list.
  std::vector<WSAPOLLFD> fds;
  std::vector<std::size_t> index;
  fds.reserve(items.size());
  index.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i].readable = items[i].writable = items[i].failed = false;
    if (items[i].handle == kNoSocket) continue;
    WSAPOLLFD fd{};
    fd.fd = Sock(items[i].handle);
    fd.events = static_cast<SHORT>((items[i].wantRead ? POLLRDNORM : 0) |
                                   (items[i].wantWrite ? POLLWRNORM : 0));
    fds.push_back(fd);
    index.push_back(i);
  }
  if (fds.empty()) {
    // WSAPoll refuses an empty list; a plain wait does the same job.
    ::Sleep(timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    return 0;
  }
  const int ready = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs);
  if (ready <= 0) return ready;
  for (std::size_t k = 0; k < fds.size(); ++k) {
    PollItem& item = items[index[k]];
    const SHORT r = fds[k].revents;
    item.readable = (r & POLLRDNORM) != 0;
    item.writable = (r & POLLWRNORM) != 0;
    item.failed = (r & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  }
  return ready;
}

}  // namespace device::net
