#pragma once
// The conversation with the power controller: three exchanges, their replies read by the
// codec's window rules (ReplyRules::Window; the digit reader ExtractDigits and IsDigitText
// is the codec's too). None of these throws or prints; every failure comes back as false.

#include <cstdint>
#include <string>

#include "device/Codec.h"
#include "device/UdpLink.h"

namespace device {

constexpr int kDevicePort = 7070;
constexpr int kReplyTimeoutMs = 1000;

// Reads the input byte ("VEDOVIZ0"). True when a non-empty reply came.
bool GetInputStatus(UdpLink& link, std::string address, int port, std::uint8_t& value,
                    int timeoutMs = kReplyTimeoutMs);
// Reads the output byte ("VEDOVIZ2"). True when a non-empty reply came.
bool GetOutputStatus(UdpLink& link, std::string address, int port, std::uint8_t& value,
                     int timeoutMs = kReplyTimeoutMs);
// Writes the output byte ("VEDOVIZ1" + decimal). True when the controller acknowledged.
bool SetOutputStatus(UdpLink& link, std::string address, int port, std::uint8_t value,
                     int timeoutMs = kReplyTimeoutMs);

}  // namespace device
