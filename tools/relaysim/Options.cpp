#include "tools/relaysim/Options.h"

#include <string_view>

#include "tools/common/Numbers.h"
#include "tools/common/OptionTable.h"

namespace relaysim {

namespace {

std::string SetMask(std::uint8_t& target, std::string_view name, std::string_view value) {
  const auto mask = cli::ParseMask(value);
  if (!mask) return std::string(name) + " must be a MASK " + cli::kMaskForms;
  target = *mask;
  return {};
}

std::string SetMilliseconds(int& target, std::string_view name, std::string_view value) {
  const auto ms = cli::ParseWhole(value, 0, 600000);
  if (!ms) return std::string(name) + " must be milliseconds 0 to 600000";
  target = static_cast<int>(*ms);
  return {};
}

std::string SetFraction(double& target, std::string_view name, std::string_view value) {
  const auto fraction = cli::ParseDecimal(value, 0.0, 1.0);
  if (!fraction) return std::string(name) + " must be a fraction 0 to 1";
  target = *fraction;
  return {};
}

std::string SetForm(Options& o, ReplyForm form) {
  if (o.initial.faults.form != ReplyForm::Normal && o.initial.faults.form != form) {
    return "give only one of --no-digits, --empty and --oversize";
  }
  o.initial.faults.form = form;
  return {};
}

// The texts around the options in --help; the console's commands follow them.
constexpr cli::Syntax kSyntax{
    "relaysim", "[OPTIONS]",
    R"(Simulates the power controller on UDP: "VEDOVIZ0" reads the input byte, "VEDOVIZ2"
the output byte (both replied in decimal), "VEDOVIZ1<n>" sets the outputs to n and
replies "0". Other datagrams get no reply. Each request and reply is logged on
standard error. The first line on standard output is
"relaysim listening on ADDRESS:PORT".
)",
    R"(Only one of --no-digits, --empty and --oversize can be given.
MASK is decimal (129), hexadecimal (0x81) or binary (0b10000001), 0 to 255.
The silent controllers, and the delayed ones among the rest, are spread evenly over the
addresses: of N, round(N * F) are chosen, and the log names each at the start.
The first line then reads "relaysim listening on ADDRESS:PORT to LAST". Console
commands go to the first controller; "@K command" sends one to the K-th.

)"};

constexpr std::string_view kMany = "Many controllers from one process";

std::string SetFlag(bool& flag) {
  flag = true;
  return {};
}

const cli::Option<Options> kOptions[] = {
    {{"--bind", "ADDRESS", "local address to listen on (default 127.0.0.1)"},
     [](Options& o, std::string_view v) {
       o.bind = std::string(v);
       return std::string();
     }},
    {{"--port", "PORT", "UDP port, 0 picks a free one (default 7070)"},
     [](Options& o, std::string_view v) {
       const auto port = cli::ParseWhole(v, 0, 65535);
       if (!port) return std::string("--port must be 0 to 65535");
       o.port = static_cast<int>(*port);
       return std::string();
     }},
    {{"--outputs", "MASK", "initial output byte (default 0)"},
     [](Options& o, std::string_view v) { return SetMask(o.initial.outputs, "--outputs", v); }},
    {{"--inputs", "MASK", "initial input byte, a clear bit is an active input\n(default 255)"},
     [](Options& o, std::string_view v) { return SetMask(o.initial.inputs, "--inputs", v); }},
    {{"--silent", "", "answer nothing"},
     [](Options& o, std::string_view) { return SetFlag(o.initial.faults.silent); }},
    {{"--drop", "FRACTION", "leave this fraction of requests unanswered (0 to 1)"},
     [](Options& o, std::string_view v) {
       return SetFraction(o.initial.faults.drop, "--drop", v);
     }},
    {{"--seed", "N", "seed for --drop, so a run can be repeated (default 1)"},
     [](Options& o, std::string_view v) {
       const auto seed = cli::ParseWhole(v, 0, 4294967295LL);
       if (!seed) return std::string("--seed must be a whole number 0 to 4294967295");
       o.seed = static_cast<unsigned long>(*seed);
       return std::string();
     }},
    {{"--delay", "MS", "delay every reply by MS milliseconds"},
     [](Options& o, std::string_view v) {
       return SetMilliseconds(o.initial.faults.delayMs, "--delay", v);
     }},
    {{"--no-digits", "", "reply \"OK\" instead of the number"},
     [](Options& o, std::string_view) { return SetForm(o, ReplyForm::NoDigits); }},
    {{"--empty", "", "reply with an empty datagram"},
     [](Options& o, std::string_view) { return SetForm(o, ReplyForm::Empty); }},
    {{"--oversize", "", "reply with 9000 bytes"},
     [](Options& o, std::string_view) { return SetForm(o, ReplyForm::Oversize); }},
    {{"--refuse-writes", "", "writes reply \"1\" and leave the outputs alone"},
     [](Options& o, std::string_view) { return SetFlag(o.initial.faults.refuseWrites); }},
    {{"--ignore-writes", "", "writes reply \"0\" (taken) but leave the outputs alone"},
     [](Options& o, std::string_view) { return SetFlag(o.initial.faults.ignoreWrites); }},
    {{"--late-duplicate", "MS", "send each reply a second time MS milliseconds later"},
     [](Options& o, std::string_view v) {
       return SetMilliseconds(o.initial.faults.lateDuplicateMs, "--late-duplicate", v);
     }},
    {{"--wiggle", "SECONDS", "walk the inputs: every SECONDS the next channel flips"},
     [](Options& o, std::string_view v) {
       const auto seconds = cli::ParseDecimal(v, 0.001, 86400.0);
       if (!seconds) return std::string("--wiggle must be seconds, more than 0 and at most 86400");
       o.initial.wiggleSeconds = *seconds;
       return std::string();
     }},
    {{"--quiet", "", "no log on standard error"},
     [](Options& o, std::string_view) { return SetFlag(o.quiet); }},
    {{"-h,--help", "", "this text", cli::Complete::Nothing, "Options", true},
     [](Options& o, std::string_view) { return SetFlag(o.help); }},
    {{"--controllers", "N",
      "serve N controllers (1 to 4096) at N consecutive\n"
      "addresses from --bind, all on the same port; each\n"
      "has its own state and starts as the options above say",
      cli::Complete::Nothing, kMany},
     [](Options& o, std::string_view v) {
       const auto count = cli::ParseWhole(v, 1, 4096);
       if (!count) return std::string("--controllers must be 1 to 4096");
       o.controllers = static_cast<int>(*count);
       return std::string();
     }},
    {{"--silent-fraction", "F", "this fraction of them (0 to 1) answer nothing",
      cli::Complete::Nothing, kMany},
     [](Options& o, std::string_view v) {
       return SetFraction(o.silentFraction, "--silent-fraction", v);
     }},
    {{"--delayed-fraction", "F",
      "only this fraction of the others delay by --delay\n"
      "(default 1: all)",
      cli::Complete::Nothing, kMany},
     [](Options& o, std::string_view v) {
       return SetFraction(o.delayedFraction, "--delayed-fraction", v);
     }},
};

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  return cli::Parse(kSyntax, kOptions, args);
}

std::vector<cli::OptionRow> OptionTable() {
  return cli::RowsOf(kOptions);
}

std::string UsageText() {
  return cli::HelpText(kSyntax, OptionTable()) + kCommandHelp;
}

}  // namespace relaysim
