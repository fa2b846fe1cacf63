#include "device/UdpLink.h"

#include <chrono>
#include <string>

#include "text/Ascii.h"

namespace device {

namespace {

// Reads one unsigned decimal part; leading zeros are plain decimal digits.
std::optional<std::uint64_t> ParsePart(std::string_view part) {
  if (part.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<std::uint32_t> ParseNumericIPv4(std::string_view text) {
  std::uint64_t parts[4];
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view piece =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == 4) return std::nullopt;
    const auto value = ParsePart(piece);
    if (!value) return std::nullopt;
    parts[count++] = *value;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Every part but the last is one byte; the last fills the bytes that remain.
  const std::uint64_t lastLimit[] = {0xFFFFFFFFull, 0xFFFFFFull, 0xFFFFull, 0xFFull};
  std::uint64_t address = 0;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (parts[i] > 0xFF) return std::nullopt;
    address |= parts[i] << (24 - 8 * i);
  }
  if (parts[count - 1] > lastLimit[count - 1]) return std::nullopt;
  address |= parts[count - 1];
  return static_cast<std::uint32_t>(address);
}

std::uint32_t ResolveIPv4(const std::string& host) {
  if (text::EqualsNoCase(host, "LOCALHOST")) return 0x7F000001u;
  if (const auto numeric = ParseNumericIPv4(host)) return *numeric;
  // A name with a zero byte would be cut short by the resolver and name another host.
  if (host.empty() || host.find('\0') != std::string::npos) {
    throw LinkError("cannot resolve host name");
  }
  std::uint32_t address = 0;
  if (const int err = net::LookUpIPv4(host, address); err != 0) {
    throw LinkError("cannot resolve host name: " + host + ": " + net::LookUpErrorText(err));
  }
  return address;
}

bool UdpLink::Active() const {
  return socket_.IsOpen();
}

void UdpLink::SetActive(bool active) {
  if (active == Active()) return;
  if (active) {
    Open();
  } else {
    Close();
  }
}

void UdpLink::Open() {
  // Non-blocking: Receive polls first, and a datagram the system drops after the poll said
  // it was there (a bad checksum) must not hold the exchange past its time limit.
  if (!socket_.Open()) throw LinkError("cannot create socket: " + net::ErrorText(net::LastError()));
  // Broadcast stays off: a send to a broadcast address is refused by the system.
  if (!socket_.SetBroadcast(false) || !socket_.SetNonBlocking(true)) {
    const int err = net::LastError();
    socket_.Close();
    throw LinkError("cannot set up socket: " + net::ErrorText(err));
  }
}

void UdpLink::Close() {
  socket_.Close();
}

void UdpLink::Send(const std::string& host, std::uint16_t port, std::string_view bytes) {
  // Opened first, so that a failed lookup still leaves the link open like any other failure.
  if (!Active()) Open();
  const net::Endpoint to{ResolveIPv4(host), port};
  while (true) {
    const long sent = socket_.SendTo(to, bytes);
    if (sent < 0) {
      const int err = net::LastError();
      if (net::IsInterrupted(err)) continue;
      throw LinkError("send refused: " + net::ErrorText(err));
    }
    if (static_cast<std::size_t>(sent) != bytes.size()) throw LinkError("short send");
    return;
  }
}

std::optional<Datagram> UdpLink::Receive(int timeoutMs) {
  if (!Active()) Open();
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    net::PollItem item;
    item.handle = socket_.NativeHandle();
    const int ready = net::Poll({&item, 1}, left > 0 ? static_cast<int>(left) : 0);
    if (ready < 0) {
      const int err = net::LastError();
      if (net::IsInterrupted(err)) continue;
      throw LinkError("wait for reply failed: " + net::ErrorText(err));
    }
    if (ready == 0) return std::nullopt;

    char buffer[BufferSize];
    net::Received got;
    if (!socket_.ReceiveFrom(buffer, BufferSize, got)) {
      const int err = net::LastError();
      if (net::IsInterrupted(err) || net::IsWouldBlock(err)) continue;
      throw LinkError("receive failed: " + net::ErrorText(err));
    }
    if (got.truncated) throw LinkError("reply longer than the receive buffer");
    Datagram d;
    d.bytes.assign(buffer, got.size);
    d.fromAddress = net::AddressText(got.from.address);
    d.fromPort = got.from.port;
    return d;
  }
}

void UdpLink::DropQueued() {
  if (!Active()) return;
  // Bounded, so a peer that floods the port cannot hold the exchange here for ever.
  for (int dropped = 0; dropped < 4096; ++dropped) {
    char buffer[BufferSize];
    net::Received got;
    if (!socket_.ReceiveFrom(buffer, BufferSize, got)) {
      if (net::IsInterrupted(net::LastError())) continue;
      return;  // nothing left, or an error the next receive will report
    }
  }
}

std::uint16_t UdpLink::LocalPort() const {
  net::Endpoint local;
  if (!Active() || !socket_.LocalEndpoint(local)) return 0;
  return local.port;
}

}  // namespace device
