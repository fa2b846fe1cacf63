#include "device/Codec.h"

#include <cstdint>
#include <string>

namespace device {

namespace {

constexpr std::string_view kReadInputs = "VEDOVIZ0";
constexpr std::string_view kReadOutputs = "VEDOVIZ2";
constexpr std::string_view kWriteOutputs = "VEDOVIZ1";  // followed by the byte in decimal

// A write's value has at most three digits; a longer one is no request, whatever it is worth.
constexpr std::size_t kMostWriteDigits = 3;
constexpr std::uint64_t kLargestNumber = 2147483647;
// What a read's reply gives under the window's rules when it holds no usable number.
constexpr std::uint32_t kInputsDefault = 255;  // every input off
constexpr std::uint32_t kOutputsDefault = 0;   // every relay off
// What a write's reply counts as when it holds no usable number: refused.
constexpr std::uint32_t kWriteDefault = 255;

constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string RequestBytes(Request request, std::uint8_t value) {
  switch (request) {
    case Request::ReadInputs:
      return std::string(kReadInputs);
    case Request::ReadOutputs:
      return std::string(kReadOutputs);
    case Request::WriteOutputs:
      return std::string(kWriteOutputs) + std::to_string(static_cast<unsigned>(value));
  }
  return {};
}

std::optional<ParsedRequest> ParseRequest(std::string_view datagram) {
  if (datagram == kReadInputs) return ParsedRequest{Request::ReadInputs, 0};
  if (datagram == kReadOutputs) return ParsedRequest{Request::ReadOutputs, 0};
  if (!datagram.starts_with(kWriteOutputs)) return std::nullopt;
  const std::string_view digits = datagram.substr(kWriteOutputs.size());
  if (digits.empty() || digits.size() > kMostWriteDigits) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 255) return std::nullopt;
  return ParsedRequest{Request::WriteOutputs, static_cast<std::uint8_t>(value)};
}

std::string ByteReplyBytes(std::uint8_t value) {
  return std::to_string(static_cast<unsigned>(value));
}

std::string WriteReplyBytes(bool taken) {
  return taken ? "0" : "1";
}

ParsedReply ParseReply(Request request, std::string_view reply, ReplyRules rules) {
  ParsedReply parsed;
  const std::string digits = ExtractDigits(reply);
  if (request == Request::WriteOutputs) {
    // Both readers take a write whose number's low byte is 0 ("256" too).
    parsed.ok = ReadNumber(digits, kWriteDefault) % 256 == 0;
    if (!parsed.ok) parsed.problem = reply.empty() ? ReplyProblem::Empty : ReplyProblem::Refused;
    return parsed;
  }
  if (rules == ReplyRules::Window) {
    const std::uint32_t fallback =
        request == Request::ReadInputs ? kInputsDefault : kOutputsDefault;
    parsed.value = static_cast<std::uint8_t>(ReadNumber(digits, fallback) % 256);
    parsed.ok = !reply.empty();
    if (!parsed.ok) parsed.problem = ReplyProblem::Empty;
    return parsed;
  }
  if (reply.empty()) {
    parsed.problem = ReplyProblem::Empty;
  } else if (digits.empty()) {
    parsed.problem = ReplyProblem::NoNumber;
  } else if (const std::uint32_t number = ReadNumber(digits, 256); number > 255) {
    // 256 stands for a number too large to read: never taken for a byte.
    parsed.problem = ReplyProblem::NotAByte;
  } else {
    parsed.ok = true;
    parsed.value = static_cast<std::uint8_t>(number);
  }
  return parsed;
}

std::string ExtractDigits(std::string_view reply) {
  std::string digits;
  // Byte by byte: a byte of a multi-byte character is never read as part of a digit.
  for (const char& byte : reply) {
    if (IsDigitText(std::string_view(&byte, 1))) digits.push_back(byte);
  }
  return digits;
}

bool IsDigitText(std::string_view text) {
  // One byte, and a decimal digit: a longer piece of "0123456789" is no digit.
  return text.size() == 1 && IsDigit(text.front());
}

std::uint32_t ReadNumber(std::string_view digits, std::uint32_t fallback) {
  if (digits.empty()) return fallback;
  std::uint64_t value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > kLargestNumber) return fallback;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace device
