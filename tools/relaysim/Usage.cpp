// relaysim's --help text.
#include "tools/relaysim/Options.h"

namespace relaysim {

namespace {

const char* const kUsage = R"(Usage: relaysim [OPTIONS]
Simulates the power controller on UDP: "VEDOVIZ0" reads the input byte, "VEDOVIZ2"
the output byte (both replied in decimal), "VEDOVIZ1<n>" sets the outputs to n and
replies "0". Other datagrams get no reply. Each request and reply is logged on
standard error. The first line on standard output is
"relaysim listening on ADDRESS:PORT".

Options:
  --bind ADDRESS          local address to listen on (default 127.0.0.1)
  --port PORT             UDP port, 0 picks a free one (default 7070)
  --outputs MASK          initial output byte (default 0)
  --inputs MASK           initial input byte, a clear bit is an active input (default 255)
  --silent                answer nothing
  --drop FRACTION         leave this fraction of requests unanswered (0 to 1)
  --seed N                seed for --drop, so a run can be repeated (default 1)
  --delay MS              delay every reply by MS milliseconds
  --no-digits             reply "OK" instead of the number
  --empty                 reply with an empty datagram
  --oversize              reply with 9000 bytes
  --refuse-writes         writes reply "1" and leave the outputs alone
  --ignore-writes         writes reply "0" (taken) but leave the outputs alone
  --late-duplicate MS     send each reply a second time MS milliseconds later
  --wiggle SECONDS        walk the inputs: every SECONDS the next channel flips
  --quiet                 no log on standard error
  --help                  this text
Only one of --no-digits, --empty and --oversize can be given.
MASK is decimal (129), hexadecimal (0x81) or binary (0b10000001), 0 to 255.

Many controllers from one process:
  --controllers N         serve N controllers (1 to 4096) at N consecutive
                          addresses from --bind, all on the same port; each has
                          its own state and starts as the options above say
  --silent-fraction F     this fraction of them (0 to 1) answer nothing
  --delayed-fraction F    only this fraction of the others delay by --delay
                          (default 1: all)
The silent ones, and the delayed ones among the rest, are spread evenly over the
addresses: of N, round(N * F) are chosen, and the log names each at the start.
The first line then reads "relaysim listening on ADDRESS:PORT to LAST". Console
commands go to the first controller; "@K command" sends one to the K-th.

)";

}  // namespace

std::string UsageText() {
  return std::string(kUsage) + kCommandHelp;
}

}  // namespace relaysim
