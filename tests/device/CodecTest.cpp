// The protocol codec: requests built and read back, and one reply read under both rule sets
// where they part ways.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "device/Codec.h"

namespace {

using device::ParsedReply;
using device::ReplyProblem;
using device::ReplyRules;
using device::Request;

struct Expected {
  bool ok;
  std::uint8_t value;
  ReplyProblem problem;
};

struct ReplyCase {
  Request request;
  std::string reply;
  Expected window;
  Expected strict;
};

constexpr auto kNone = ReplyProblem::None;
constexpr auto kEmpty = ReplyProblem::Empty;
constexpr auto kNoNumber = ReplyProblem::NoNumber;
constexpr auto kNotAByte = ReplyProblem::NotAByte;
constexpr auto kRefused = ReplyProblem::Refused;

TEST(Codec, ReplyIsReadByTheCallersRules) {
  const ReplyCase cases[] = {
      // An empty datagram fails both; the window still hands back the read's default.
      {Request::ReadInputs, "", {false, 255, kEmpty}, {false, 0, kEmpty}},
      {Request::ReadOutputs, "", {false, 0, kEmpty}, {false, 0, kEmpty}},
      {Request::WriteOutputs, "", {false, 0, kEmpty}, {false, 0, kEmpty}},
      // No digit: the window reads the default, a script is told there was no number.
      {Request::ReadInputs, "OK", {true, 255, kNone}, {false, 0, kNoNumber}},
      {Request::ReadOutputs, "OK", {true, 0, kNone}, {false, 0, kNoNumber}},
      {Request::ReadOutputs, std::string(1, '\0'), {true, 0, kNone}, {false, 0, kNoNumber}},
      // Above 255: the window keeps the low byte, or the default beyond 2147483647.
      {Request::ReadOutputs, "300", {true, 44, kNone}, {false, 0, kNotAByte}},
      {Request::ReadOutputs, "256", {true, 0, kNone}, {false, 0, kNotAByte}},
      {Request::ReadInputs, "2147483647", {true, 255, kNone}, {false, 0, kNotAByte}},
      {Request::ReadInputs, "2147483648", {true, 255, kNone}, {false, 0, kNotAByte}},
      {Request::ReadOutputs, "4294967296", {true, 0, kNone}, {false, 0, kNotAByte}},
      {Request::ReadOutputs, "99999999999999999999", {true, 0, kNone}, {false, 0, kNotAByte}},
      // Where they agree: digits anywhere, leading zeros, the low byte of a write's number.
      {Request::ReadOutputs, "255", {true, 255, kNone}, {true, 255, kNone}},
      {Request::ReadOutputs, "0x1F", {true, 1, kNone}, {true, 1, kNone}},
      {Request::ReadInputs, "-1", {true, 1, kNone}, {true, 1, kNone}},
      {Request::ReadInputs, "000000000000007", {true, 7, kNone}, {true, 7, kNone}},
      {Request::ReadOutputs, "0000", {true, 0, kNone}, {true, 0, kNone}},
      {Request::WriteOutputs, "0", {true, 0, kNone}, {true, 0, kNone}},
      {Request::WriteOutputs, "ok 00", {true, 0, kNone}, {true, 0, kNone}},
      {Request::WriteOutputs, "256", {true, 0, kNone}, {true, 0, kNone}},
      {Request::WriteOutputs, "1", {false, 0, kRefused}, {false, 0, kRefused}},
      {Request::WriteOutputs, "ERR", {false, 0, kRefused}, {false, 0, kRefused}},
      {Request::WriteOutputs, "2147483648", {false, 0, kRefused}, {false, 0, kRefused}},
  };
  for (const ReplyCase& c : cases) {
    for (const ReplyRules rules : {ReplyRules::Window, ReplyRules::Strict}) {
      const Expected& want = rules == ReplyRules::Window ? c.window : c.strict;
      const ParsedReply got = device::ParseReply(c.request, c.reply, rules);
      const std::string where = "reply to " + device::RequestBytes(c.request) + ": '" + c.reply +
                                "' under " + (rules == ReplyRules::Window ? "window" : "strict") +
                                " rules";
      EXPECT_EQ(got.ok, want.ok) << where;
      EXPECT_EQ(int(got.value), int(want.value)) << where;
      EXPECT_EQ(got.problem, want.problem) << where;
    }
  }
}

TEST(Codec, EveryWriteRequestReadsBackAsItsByte) {
  for (int v = 0; v < 256; ++v) {
    const auto value = static_cast<std::uint8_t>(v);
    const std::string bytes = device::RequestBytes(Request::WriteOutputs, value);
    EXPECT_EQ(bytes, "VEDOVIZ1" + std::to_string(v));
    const std::optional<device::ParsedRequest> read = device::ParseRequest(bytes);
    ASSERT_TRUE(read) << bytes;
    EXPECT_EQ(read->request, Request::WriteOutputs) << bytes;
    EXPECT_EQ(int(read->value), v) << bytes;
  }
  for (const Request request : {Request::ReadInputs, Request::ReadOutputs}) {
    const std::optional<device::ParsedRequest> read =
        device::ParseRequest(device::RequestBytes(request));
    ASSERT_TRUE(read) << device::RequestBytes(request);
    EXPECT_EQ(read->request, request);
  }
  EXPECT_EQ(device::RequestBytes(Request::ReadInputs), "VEDOVIZ0");
  EXPECT_EQ(device::RequestBytes(Request::ReadOutputs), "VEDOVIZ2");
}

TEST(Codec, OnlyTheThreeRequestsAreTaken) {
  struct Case {
    std::string datagram;
    std::optional<std::uint8_t> write;  // the byte of a write taken; nothing: no request
  };
  const Case cases[] = {
      {"VEDOVIZ1007", 7},  // leading zeros, within three digits
      {"VEDOVIZ1000", 0},
      {"VEDOVIZ1", std::nullopt},
      {"VEDOVIZ1256", std::nullopt},
      {"VEDOVIZ10000", std::nullopt},  // four digits, though worth 0
      {"VEDOVIZ1+5", std::nullopt},
      {"VEDOVIZ1 5", std::nullopt},
      {"VEDOVIZ15 ", std::nullopt},
      {"VEDOVIZ1-1", std::nullopt},
      {std::string("VEDOVIZ15\0", 10), std::nullopt},
      {"vedoviz15", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<device::ParsedRequest> read = device::ParseRequest(c.datagram);
    ASSERT_EQ(read.has_value(), c.write.has_value()) << c.datagram;
    if (read) {
      EXPECT_EQ(read->request, Request::WriteOutputs) << c.datagram;
      EXPECT_EQ(read->value, *c.write) << c.datagram;
    }
  }
  for (const char* other : {"", "VEDOVIZ", "VEDOVIZ3", "VEDOVIZ0 ", "VEDOVIZ00", "VEDOVIZ2\n",
                            "vedoviz0", " VEDOVIZ2"}) {
    EXPECT_FALSE(device::ParseRequest(other)) << other;
  }
}

TEST(Codec, RepliesAreTheDecimalByteAndTheWriteVerdict) {
  EXPECT_EQ(device::ByteReplyBytes(0), "0");
  EXPECT_EQ(device::ByteReplyBytes(5), "5");
  EXPECT_EQ(device::ByteReplyBytes(255), "255");
  EXPECT_EQ(device::WriteReplyBytes(true), "0");
  EXPECT_EQ(device::WriteReplyBytes(false), "1");
  // What the controller sends is what every reader takes.
  for (int v = 0; v < 256; ++v) {
    const auto value = static_cast<std::uint8_t>(v);
    for (const ReplyRules rules : {ReplyRules::Window, ReplyRules::Strict}) {
      const ParsedReply read =
          device::ParseReply(Request::ReadOutputs, device::ByteReplyBytes(value), rules);
      EXPECT_TRUE(read.ok) << v;
      EXPECT_EQ(int(read.value), v);
    }
  }
  for (const bool taken : {true, false}) {
    for (const ReplyRules rules : {ReplyRules::Window, ReplyRules::Strict}) {
      EXPECT_EQ(device::ParseReply(Request::WriteOutputs, device::WriteReplyBytes(taken), rules).ok,
                taken);
    }
  }
}

}  // namespace
