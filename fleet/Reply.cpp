// What a reply means to the engine, in its words: the codec reads it, here it becomes an
// outcome with a message that shows what came.

#include <string>

#include "device/Codec.h"
#include "fleet/Engine.h"

namespace fleet {

namespace {

// A few bytes of the reply as printable text, for a message that shows what came.
std::string Shown(std::string_view reply) {
  constexpr std::size_t kShown = 24;
  std::string text;
  for (std::size_t i = 0; i < reply.size() && i < kShown; ++i) {
    const unsigned char c = static_cast<unsigned char>(reply[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '\'') {
      text += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789abcdef";
      text += "\\x";
      text += kHex[c >> 4];
      text += kHex[c & 0xF];
    }
  }
  if (reply.size() > kShown) text += "...";
  return "'" + text + "'";
}

const char* Noun(Request request) {
  return request == Request::ReadInputs ? "input" : "output";
}

}  // namespace

const char* What(Request request) {
  switch (request) {
    case Request::ReadInputs:
      return "input read";
    case Request::ReadOutputs:
      return "output read";
    case Request::WriteOutputs:
      return "write";
  }
  return "exchange";
}

std::string_view FailureWord(Failure failure) {
  switch (failure) {
    case Failure::None:
      return "none";
    case Failure::NoAnswer:
      return "no-answer";
    case Failure::EmptyReply:
      return "empty-reply";
    case Failure::NoNumber:
      return "no-number";
    case Failure::NotAByte:
      return "not-a-byte";
    case Failure::Refused:
      return "refused";
    case Failure::Resolve:
      return "resolve";
    case Failure::Send:
      return "send";
    case Failure::Receive:
      return "receive";
    case Failure::Skipped:
      return "skipped";
    case Failure::Stopped:
      return "stopped";
  }
  return "unknown";
}

Outcome ReadReply(Request request, std::uint8_t value, std::string_view reply) {
  // The window reads a reply without digits, or with a number beyond its range, as a
  // default byte. A script must never be told a made-up state, so here both fail.
  const device::ParsedReply read = device::ParseReply(request, reply, device::ReplyRules::Strict);
  Outcome outcome;
  outcome.ok = read.ok;
  outcome.value = read.ok && request != Request::WriteOutputs ? read.value : value;
  switch (read.problem) {
    case device::ReplyProblem::None:
      break;
    case device::ReplyProblem::Empty:
      outcome.failure = Failure::EmptyReply;
      outcome.message = std::string("the ") + What(request) + " got an empty reply (no number)";
      break;
    case device::ReplyProblem::NoNumber:
      outcome.failure = Failure::NoNumber;
      outcome.message =
          std::string("the ") + Noun(request) + " reply holds no number (got " + Shown(reply) + ")";
      break;
    case device::ReplyProblem::NotAByte:
      outcome.failure = Failure::NotAByte;
      outcome.message =
          std::string("the ") + Noun(request) + " reply is not a byte (got " + Shown(reply) + ")";
      break;
    case device::ReplyProblem::Refused:
      outcome.failure = Failure::Refused;
      outcome.message = "the controller refused the write of " +
                        std::to_string(static_cast<unsigned>(value)) + " (reply " + Shown(reply) +
                        ")";
      break;
  }
  return outcome;
}

}  // namespace fleet
