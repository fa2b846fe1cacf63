#pragma once
// The controller's protocol in one place: the request datagrams, the replies, and how a
// reply is read. The window's exchanges, the fleet engine and the simulator all go through
// here, so the bytes on the wire and their meaning cannot drift apart.
//
// A reply carries meaning only through its ASCII digits, wherever they stand ("a1b2" is 12).
// Who reads it decides how forgiving the reading is (ReplyRules):
//
//   reply              | Window rules                 | Strict rules
//   empty datagram     | fails; a read gives default  | fails: Empty
//   no digit ("OK")    | a read gives its default     | a read fails: NoNumber
//   300                | a read gives 44 (low byte)   | a read fails: NotAByte
//   above 2147483647   | a read gives its default     | a read fails: NotAByte
//   256 to a write     | taken (low byte 0)           | taken (low byte 0)
//
// A read's default is 255 for the inputs (all off) and 0 for the outputs (all off).
// Who sent a reply is the receiver's to judge, not the codec's: the window's link takes a
// datagram from any sender, the fleet engine only the controller's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace device {

enum class Request { ReadInputs, ReadOutputs, WriteOutputs };

// The request datagram: "VEDOVIZ0", "VEDOVIZ2", or "VEDOVIZ1" followed by value in decimal
// (no sign, no leading zeros). value counts for a write only.
std::string RequestBytes(Request request, std::uint8_t value = 0);

struct ParsedRequest {
  Request request = Request::ReadOutputs;
  std::uint8_t value = 0;  // the byte a write asks for
};

// A request as the controller takes it: exactly "VEDOVIZ0" or "VEDOVIZ2", or "VEDOVIZ1"
// followed by one to three decimal digits worth at most 255 (leading zeros allowed).
// Anything else is no request: nothing.
std::optional<ParsedRequest> ParseRequest(std::string_view datagram);

// The controller's replies: a read's byte in decimal; a write's "0" when taken, "1" when
// refused.
std::string ByteReplyBytes(std::uint8_t value);
std::string WriteReplyBytes(bool taken);

enum class ReplyRules {
  // The window's reader: any non-empty reply is an answer. No digits, or a number above
  // 2147483647, reads as the default; a larger number keeps its low eight bits.
  Window,
  // The tools' reader: a script must never be told a made-up state, so a read's reply must
  // hold a number from 0 to 255.
  Strict,
};

enum class ReplyProblem {
  None,
  Empty,     // an empty datagram
  NoNumber,  // a read's reply holds no digit (Strict only)
  NotAByte,  // a read's reply is a number above 255 (Strict only)
  Refused,   // a write's reply does not end in a zero low byte (or holds no digit)
};

struct ParsedReply {
  bool ok = false;
  // The byte a read gives. Under Window rules it is set even when ok is false (the
  // default); under Strict rules only when ok. Always 0 for a write.
  std::uint8_t value = 0;
  ReplyProblem problem = ReplyProblem::None;
};

// Reads one reply to the request under the given rules (see the table above).
ParsedReply ParseReply(Request request, std::string_view reply, ReplyRules rules);

// The reply's ASCII digit bytes, in order; every other byte is dropped.
std::string ExtractDigits(std::string_view reply);
// True when the text is one ASCII decimal digit.
bool IsDigitText(std::string_view text);
// The digits as an unsigned decimal number; no digits, or a value above 2147483647, gives
// fallback.
std::uint32_t ReadNumber(std::string_view digits, std::uint32_t fallback);

}  // namespace device
