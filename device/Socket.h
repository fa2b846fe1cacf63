#pragma once
// The socket layer: IPv4 UDP sockets, one poll over many of them, and name lookup, the same
// on every system. One implementation file per system (SocketPosix.cpp, SocketWin.cpp),
// chosen by the build. Calls return the system's result (-1 or false on failure) and leave
// the reason in LastError(), so callers decide what a failure means to them; nothing here
// throws or prints.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace device::net {

// A socket as the system names it: a POSIX descriptor or a Winsock SOCKET both fit.
// On POSIX any descriptor can be polled with Poll (a pipe, standard input); on Windows
// only sockets can.
using Handle = std::intptr_t;
inline constexpr Handle kNoSocket = -1;

// An IPv4 address and port, both in host byte order.
struct Endpoint {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// "a.b.c.d" and "a.b.c.d:port".
std::string AddressText(std::uint32_t address);
std::string EndpointText(const Endpoint& endpoint);

// The reason the last failed call of this layer gave, on this thread, and its text.
int LastError();
std::string ErrorText(int error);
// A call cut short by a signal: try it again.
bool IsInterrupted(int error);
// A non-blocking call that had nothing to do (nothing queued, no room to send).
bool IsWouldBlock(int error);

// Looks a host name up with the system resolver; its first IPv4 address goes to address.
// Returns 0, or the resolver's error code (which ErrorText does not describe: use
// LookUpErrorText).
int LookUpIPv4(const std::string& name, std::uint32_t& address);
std::string LookUpErrorText(int error);

// One datagram received: its length (at most the buffer's), its sender, and whether it
// was longer than the buffer (the rest is lost).
struct Received {
  std::size_t size = 0;
  Endpoint from;
  bool truncated = false;
};

// One IPv4 UDP socket, closed when destroyed.
class UdpSocket {
 public:
  UdpSocket() = default;
  ~UdpSocket();
  UdpSocket(UdpSocket&& other) noexcept;
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Creates the socket: not inherited by child processes, and on Windows with the
  // reports of ICMP "port unreachable" switched off (see ReportConnectionResets). A socket
  // already open is closed first. False on failure.
  bool Open();
  // Closes it; datagrams still queued are dropped. Closing a closed socket does nothing.
  void Close();
  bool IsOpen() const { return handle_ != kNoSocket; }
  Handle NativeHandle() const { return handle_; }

  // In non-blocking mode a send or receive that cannot go on at once fails with an error
  // for which IsWouldBlock holds.
  bool SetNonBlocking(bool on);
  bool SetBroadcast(bool on);
  // Windows reports an ICMP "port unreachable" for an earlier send as a failure of the
  // next receive on the socket; other systems do not on a socket that sends to many
  // peers. Off by default (Open), so a missing peer reads as "no reply" everywhere.
  // Does nothing elsewhere.
  bool ReportConnectionResets(bool on);

  // Port 0 lets the system choose one.
  bool Bind(const Endpoint& local);
  // The address and port the socket has (port 0 before a bind or first send); false when
  // the system cannot say.
  bool LocalEndpoint(Endpoint& local) const;

  // Sends one datagram; returns the bytes sent, or -1.
  long SendTo(const Endpoint& to, std::string_view bytes);
  // Takes one queued datagram into buffer. Returns false on failure, including "nothing
  // queued" on a non-blocking socket (IsWouldBlock). A datagram longer than the buffer is
  // taken all the same, cut to its size, with truncated set.
  bool ReceiveFrom(char* buffer, std::size_t size, Received& got);

 private:
  Handle handle_ = kNoSocket;
};

// One entry of a poll: what to wait for on a handle, and what came.
struct PollItem {
  Handle handle = kNoSocket;  // kNoSocket entries are skipped
  bool wantRead = true;
  bool wantWrite = false;
  bool readable = false;  // set by Poll
  bool writable = false;
  bool failed = false;  // an error or hang-up on the handle, or not an open handle
};

// Waits until one of the items is ready or timeoutMs passes (negative: no limit).
// Returns the number of ready items (0 after the time limit), or -1.
int Poll(std::span<PollItem> items, int timeoutMs);

}  // namespace device::net
