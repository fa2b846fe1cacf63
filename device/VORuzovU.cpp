#include "device/VORuzovU.h"

#include <cstdint>
#include <optional>
#include <string>

#include "device/Codec.h"

namespace device {

namespace {

std::uint16_t CheckedPort(int port) {
  if (port < 0 || port > 65535) throw LinkError("port out of range");
  return static_cast<std::uint16_t>(port);
}

// One request and at most one reply. The address and port are this exchange's own copies;
// the reply's sender goes into them and nothing reads it afterwards: any sender is taken.
std::string Exchange(UdpLink& link, std::string& address, int& port, std::string_view request,
                     int timeoutMs) {
  const std::uint16_t to = CheckedPort(port);
  // Anything queued now answers an earlier request that gave up waiting.
  link.DropQueued();
  link.Send(address, to, request);
  std::optional<Datagram> reply = link.Receive(timeoutMs);
  if (!reply) {
    address.clear();
    port = 0;
    return {};
  }
  address = reply->fromAddress;
  port = reply->fromPort;
  return std::move(reply->bytes);
}

bool ReadByte(UdpLink& link, std::string address, int port, std::uint8_t& value, Request request,
              int timeoutMs) {
  try {
    const std::string reply = Exchange(link, address, port, RequestBytes(request), timeoutMs);
    const ParsedReply read = ParseReply(request, reply, ReplyRules::Window);
    value = read.value;
    return read.ok;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool GetInputStatus(UdpLink& link, std::string address, int port, std::uint8_t& value,
                    int timeoutMs) {
  return ReadByte(link, std::move(address), port, value, Request::ReadInputs, timeoutMs);
}

bool GetOutputStatus(UdpLink& link, std::string address, int port, std::uint8_t& value,
                     int timeoutMs) {
  return ReadByte(link, std::move(address), port, value, Request::ReadOutputs, timeoutMs);
}

bool SetOutputStatus(UdpLink& link, std::string address, int port, std::uint8_t value,
                     int timeoutMs) {
  try {
    const std::string reply =
        Exchange(link, address, port, RequestBytes(Request::WriteOutputs, value), timeoutMs);
    return ParseReply(Request::WriteOutputs, reply, ReplyRules::Window).ok;
  } catch (...) {
    return false;
  }
}

}  // namespace device
