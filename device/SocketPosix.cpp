// The socket layer on POSIX systems.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "device/SockaddrIn.h"
#include "device/Socket.h"

namespace device::net {

using detail::FromSockaddr;
using detail::ToSockaddr;

namespace {

int Fd(Handle h) {
  return static_cast<int>(h);
}

}  // namespace

int LastError() {
  return errno;
}

std::string ErrorText(int error) {
  return std::strerror(error);
}

bool IsInterrupted(int error) {
  return error == EINTR;
}

bool IsWouldBlock(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

int LookUpIPv4(const std::string& name, std::uint32_t& address) {
  const addrinfo hints = detail::UdpV4Hints();
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (rc != 0) return rc;
  const bool any = detail::FirstIPv4(found, address);
  if (found != nullptr) ::freeaddrinfo(found);
  return any ? 0 : EAI_NONAME;
}

std::string LookUpErrorText(int error) {
  return ::gai_strerror(error);
}

bool UdpSocket::Open() {
  Close();
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

void UdpSocket::Close() {
  // A close interrupted by a signal has still released the descriptor on Linux; retrying
  // could close a descriptor another part of the program has just been given.
  if (handle_ != kNoSocket) ::close(Fd(handle_));
  handle_ = kNoSocket;
}

bool UdpSocket::SetNonBlocking(bool on) {
  const int flags = ::fcntl(Fd(handle_), F_GETFL);
  if (flags < 0) return false;
  return ::fcntl(Fd(handle_), F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

bool UdpSocket::SetBroadcast(bool on) {
  const int value = on ? 1 : 0;
  return ::setsockopt(Fd(handle_), SOL_SOCKET, SO_BROADCAST, &value, sizeof value) == 0;
}

bool UdpSocket::ReportConnectionResets(bool) {
  return true;
}

bool UdpSocket::Bind(const Endpoint& local) {
  const sockaddr_in sin = ToSockaddr(local);
  return ::bind(Fd(handle_), reinterpret_cast<const sockaddr*>(&sin), sizeof sin) == 0;
}

bool UdpSocket::LocalEndpoint(Endpoint& local) const {
  sockaddr_in sin{};
  socklen_t len = sizeof sin;
  if (::getsockname(Fd(handle_), reinterpret_cast<sockaddr*>(&sin), &len) != 0) return false;
  local = FromSockaddr(sin);
  return true;
}

long UdpSocket::SendTo(const Endpoint& to, std::string_view bytes) {
  const sockaddr_in sin = ToSockaddr(to);
  return static_cast<long>(::sendto(Fd(handle_), bytes.data(), bytes.size(), 0,
                                    reinterpret_cast<const sockaddr*>(&sin), sizeof sin));
}

bool UdpSocket::ReceiveFrom(char* buffer, std::size_t size, Received& got) {
  sockaddr_in from{};
  iovec iov{buffer, size};
  msghdr msg{};
  msg.msg_name = &from;
  msg.msg_namelen = sizeof from;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  const ssize_t n = ::recvmsg(Fd(handle_), &msg, 0);
  if (n < 0) return false;
  got.size = static_cast<std::size_t>(n);
  got.from = FromSockaddr(from);
  got.truncated = (msg.msg_flags & MSG_TRUNC) != 0;
  return true;
}

int Poll(std::span<PollItem> items, int timeoutMs) {
  // poll() itself skips negative descriptors, so the items map one to one.
  std::vector<pollfd> fds(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    fds[i].fd = items[i].handle == kNoSocket ? -1 : Fd(items[i].handle);
    fds[i].events =
        static_cast<short>((items[i].wantRead ? POLLIN : 0) | (items[i].wantWrite ? POLLOUT : 0));
  }
  const int ready = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), timeoutMs);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const short r = ready > 0 ? fds[i].revents : 0;
    items[i].readable = (r & POLLIN) != 0;
    items[i].writable = (r & POLLOUT) != 0;
    items[i].failed = (r & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  }
  return ready;
}

}  // namespace device::net
