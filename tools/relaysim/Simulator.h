#pragma once
// The simulated controller's state and its answers, apart from sockets and time, so that
// the request rules and the console commands stay small and readable.

#include <cstdint>
#include <string>
#include <string_view>

#include "device/Codec.h"

namespace relaysim {

// How a reply's bytes are formed; only one form at a time.
enum class ReplyForm { Normal, NoDigits, Empty, Oversize };

struct Faults {
  bool silent = false;  // answer nothing
  double drop = 0.0;    // fraction of requests left unanswered
  int delayMs = 0;      // every reply waits this long
  ReplyForm form = ReplyForm::Normal;
  bool refuseWrites = false;  // writes reply "1" and leave the outputs alone
  bool ignoreWrites = false;  // writes reply "0" (taken) and leave the outputs alone
  int lateDuplicateMs = 0;    // a second copy of each reply this long after the first
};

constexpr std::size_t kOversizeBytes = 9000;

class Simulator {
 public:
  std::uint8_t inputs = 0xFF;  // a clear bit is an active input
  std::uint8_t outputs = 0x00;
  Faults faults;
  double wiggleSeconds = 0.0;  // 0: the inputs stay as they are
  bool quitRequested = false;

  // The reply bytes for one request (device::ParseRequest reads it), with the state change
  // a write makes. Drop, silence and timing are the caller's.
  std::string Answer(const device::ParsedRequest& request);

  // One console line; returns the one-line answer ("ok ..." or "error: ...").
  std::string Command(std::string_view line);

  // The next step of the input walk: channel 1, 2, ... 8 flip in turn.
  void WiggleStep();

  std::string Status() const;

 private:
  int wiggleChannel_ = 0;
};

// The bytes shown in a log line: printable ASCII as is, the rest as \xNN, long texts cut.
std::string Printable(std::string_view bytes);

// The console commands, as --help shows them.
extern const char* const kCommandHelp;

}  // namespace relaysim
