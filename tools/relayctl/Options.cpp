#include "tools/relayctl/Options.h"

#include <optional>
#include <string_view>

#include "text/Ascii.h"
#include "tools/common/Numbers.h"
#include "tools/common/OptionTable.h"
#include "tools/relayctl/Channels.h"

namespace relayctl {

namespace {

constexpr double kLongestWaitSeconds = 86400.0;

// The number forms all the tools share, in the types this file keeps.
std::optional<long> ParseWhole(std::string_view text, long min, long max) {
  const std::optional<long long> value = cli::ParseWhole(text, min, max);
  if (!value) return std::nullopt;
  return static_cast<long>(*value);
}

std::optional<double> ParseSeconds(std::string_view text, double min) {
  return cli::ParseDecimal(text, min, kLongestWaitSeconds);
}

struct Flags {
  bool delay = false, interval = false, count = false, stagger = false;
};

// Which command takes what: the words after it and its own options.
enum class Words { None, Channels, Channel, Mask, Name };
struct CommandRule {
  std::string_view name;
  Words words;
  bool delay, interval, count, stagger;
};
constexpr CommandRule kCommands[] = {
    {"status", Words::None, false, false, false, false},
    {"inputs", Words::None, false, false, false, false},
    {"outputs", Words::None, false, false, false, false},
    {"on", Words::Channels, false, false, false, true},
    {"off", Words::Channels, false, false, false, false},
    {"toggle", Words::Channels, false, false, false, false},
    {"set", Words::Mask, false, false, false, false},
    {"cycle", Words::Channels, true, false, false, true},
    {"watch", Words::None, false, true, true, false},
    {"get", Words::Channel, false, false, false, false},
    {"names", Words::Name, false, false, false, false},
};

// A word that is not a channel list but could be a channel's configured name: those are
// looked up once the controllers are known.
bool MayBeNames(const std::string& word) {
  std::string_view rest = word;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    if (!item.empty() && item != "all" &&
        item.find_first_not_of("0123456789-") != std::string_view::npos) {
      return true;
    }
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

const CommandRule* FindCommand(const std::string& name) {
  for (const CommandRule& rule : kCommands) {
    if (rule.name == name) return &rule;
  }
  return nullptr;
}

// Checks the command, its words and which of its own options were given.
std::string CheckCommand(Options& options, const std::vector<std::string>& words,
                         const Flags& given) {
  if (options.command.empty()) return "no command given";
  const CommandRule* rule = FindCommand(options.command);
  if (!rule) return "unknown command '" + options.command + "'";
  const std::string& name = options.command;
  if (given.delay && !rule->delay) return "--delay belongs to cycle, not " + name;
  if (given.interval && !rule->interval) return "--interval belongs to watch, not " + name;
  if (given.count && !rule->count) return "--count belongs to watch, not " + name;
  if (given.stagger && !rule->stagger) return "--stagger belongs to on and cycle, not " + name;
  switch (rule->words) {
    case Words::None:
      if (!words.empty()) return name + " takes no arguments, got '" + words.front() + "'";
      return {};
    case Words::Channels:
    case Words::Channel: {
      if (rule->words == Words::Channel && words.size() != 1) {
        return name + " takes exactly one channel (1 to 8, or its name)";
      }
      options.channelWords = words;
      const ChannelList list = ParseChannelList(words);
      if (!list.ok()) {
        bool names = false;
        for (const std::string& word : words) names = names || MayBeNames(word);
        if (!names) return name + ": " + list.error;
        options.channelNames = true;
        return {};
      }
      if (rule->words == Words::Channel && ChannelsOf(list.mask).size() != 1) {
        return name + " takes exactly one channel (1 to 8, or its name)";
      }
      options.channels = list.mask;
      return {};
    }
    case Words::Name:
      if (words.size() > 1) return name + " takes at most one controller name";
      if (!words.empty()) options.controllerName = words.front();
      return {};
    case Words::Mask: {
      if (words.size() != 1)
        return "set takes exactly one MASK (" + std::string(cli::kMaskForms) + ")";
      const std::optional<std::uint8_t> mask = ParseMask(words.front());
      if (!mask) return "set: bad mask '" + words.front() + "' (" + cli::kMaskForms + ")";
      options.mask = *mask;
      return {};
    }
  }
  return {};
}

// What the options write to: the options, and which command options were given.
struct Line {
  Options& options;
  Flags given;
};

std::string SetFlag(bool& flag) {
  flag = true;
  return {};
}

constexpr cli::Syntax kSyntax{
    "relayctl", "[OPTIONS] COMMAND [ARGS]",
    "Reads and switches the eight relays of network power controllers over UDP, every\n"
    "controller named at once.\n",
    R"(Commands:
  status              the eight inputs and the eight outputs, on or off, and both bytes
  inputs              the input byte (a clear bit is an input that is on)
  outputs             the output byte (a set bit is a relay that is on)
  get CH              one output: prints on or off; exit 0 on, 2 off, 1 no answer
  on CH...            switch channels on   (--stagger MS: one at a time, MS apart)
  off CH...           switch channels off
  toggle CH...        flip channels
  set MASK            write the whole output byte (0 to 255: 129, 0x81 or 0b10000001)
  cycle CH...         switch channels off, wait, switch them on again
                      (--delay SECONDS, default 5; --stagger MS); SIGINT, SIGTERM or
                      SIGHUP meanwhile: the cycle still ends with the channels on, then
                      exit 128 + the signal's number; a second signal stops at once
  watch               poll and print one time-stamped line per change; polls start
                      --interval SECONDS apart (default 1); --count N polls (default no
                      end); SIGINT or SIGTERM ends it at once with exit 0
  names [CONTROLLER]  the configured controllers, or one controller's channel names
  CH is 1 to 8, a range like 1-4, a list like 1,3,5, all, or a configured channel name.
  on, off, toggle, set and cycle hold a lock per controller (--lock-timeout) while they
  read the outputs, change only the named channels, write and read back; they print the
  state the controller now has.

Exit status: 0 success; 1 no answer, refused write, read-back mismatch, lock timeout or
output that cannot be written; 2 usage error (get: 2 also means off); 128 + N cycle
stopped by signal N.
)",
    true};

constexpr std::string_view kCommandOptions = "Options of some commands";

const cli::Option<Line> kOptions[] = {
    {{"-H,--host", "HOST",
      "controller: a configured name, all (every\n"
      "configured one), an IPv4 address or host name, or\n"
      "HOST:PORT; repeat for several; names and all ignore\n"
      "letter case, blanks around HOST are dropped (default:\n"
      "$RELAYCTL_HOST, else IPV4 in ./relaypanel.ini)",
      cli::Complete::Controller},
     [](Line& line, std::string_view value) -> std::string {
       // Blanks around the name are dropped, as the window drops them from its address.
       const std::string_view host = text::Trim(value);
       if (host.empty()) return "-H: empty host";
       line.options.hosts.emplace_back(host);
       return {};
     }},
    {{"-p,--port", "PORT",
      "UDP port for hosts given without one (default\n"
      "$RELAYCTL_PORT, else 7070)"},
     [](Line& line, std::string_view value) -> std::string {
       const std::optional<long> port = ParseWhole(value, 1, 65535);
       if (!port) return "bad port '" + std::string(value) + "' (1 to 65535)";
       line.options.port = static_cast<int>(*port);
       line.options.portGiven = true;
       return {};
     }},
    {{"-t,--timeout", "MS",
      "wait for each reply (default 1000); does not bound\n"
      "the lookup of a host name, which the system\n"
      "resolver does (use addresses for that)"},
     [](Line& line, std::string_view value) -> std::string {
       const std::optional<long> ms = ParseWhole(value, 1, 600000);
       if (!ms) return "bad timeout '" + std::string(value) + "' (1 to 600000 ms)";
       line.options.timeoutMs = static_cast<int>(*ms);
       return {};
     }},
    {{"-r,--retries", "N", "repeat an exchange that failed, N more times\n(default 0)"},
     [](Line& line, std::string_view value) -> std::string {
       const std::optional<long> retries = ParseWhole(value, 0, 100);
       if (!retries) return "bad retry count '" + std::string(value) + "' (0 to 100)";
       line.options.retries = static_cast<int>(*retries);
       return {};
     }},
    {{"--config", "FILE",
      "the controllers file (default\n"
      "$XDG_CONFIG_HOME/relayctl/controllers.ini)",
      cli::Complete::File},
     [](Line& line, std::string_view value) -> std::string {
       if (value.empty()) return "--config: empty file name";
       line.options.configPath = std::string(value);
       return {};
     }},
    {{"--lock-timeout", "SECONDS", "give up waiting for another command's lock\n(default 30)"},
     [](Line& line, std::string_view value) -> std::string {
       const std::optional<double> seconds = ParseSeconds(value, 0.0);
       if (!seconds) return "bad lock timeout '" + std::string(value) + "' (0 to 86400 seconds)";
       line.options.lockTimeoutMs = static_cast<int>(*seconds * 1000.0);
       return {};
     }},
    {{"--lock-dir", "DIR",
      "the lock folder (default /run/lock, the same for\n"
      "every user and caller on the machine); for tests\n"
      "and for systems without it",
      cli::Complete::Folder},
     [](Line& line, std::string_view value) -> std::string {
       if (value.empty()) return "--lock-dir: empty folder name";
       line.options.lockDir = std::string(value);
       return {};
     }},
    {{"--json", "", "print JSON, one object per controller per line,\nfailures too"},
     [](Line& line, std::string_view) { return SetFlag(line.options.json); }},
    {{"-q,--quiet", "", "print no results, only errors"},
     [](Line& line, std::string_view) { return SetFlag(line.options.quiet); }},
    {{"-h,--help", "", "print this help", cli::Complete::Nothing, "Options", true},
     [](Line& line, std::string_view) { return SetFlag(line.options.help); }},
    {{"-V,--version", "", "print the version", cli::Complete::Nothing, "Options", true},
     [](Line& line, std::string_view) { return SetFlag(line.options.version); }},
    {{"--delay", "SECONDS", "cycle: how long the channels stay off (default 5)",
      cli::Complete::Nothing, kCommandOptions},
     [](Line& line, std::string_view value) -> std::string {
       const std::optional<double> seconds = ParseSeconds(value, 0.0);
       if (!seconds) return "bad delay '" + std::string(value) + "' (0 to 86400 seconds)";
       line.options.delaySeconds = *seconds;
       line.given.delay = true;
       return {};
     }},
    {{"--stagger", "MS",
      "on, cycle: switch the channels one at a time, MS\n"
      "apart (default 0: all at once)",
      cli::Complete::Nothing, kCommandOptions},
     [](Line& line, std::string_view value) -> std::string {
       const std::optional<long> ms = ParseWhole(value, 0, 3600000);
       if (!ms) return "bad stagger '" + std::string(value) + "' (0 to 3600000 ms)";
       line.options.staggerMs = static_cast<int>(*ms);
       line.given.stagger = true;
       return {};
     }},
    {{"--interval", "SECONDS", "watch: from the start of one poll to the next\n(default 1)",
      cli::Complete::Nothing, kCommandOptions},
     [](Line& line, std::string_view value) -> std::string {
       const std::optional<double> seconds = ParseSeconds(value, 0.01);
       if (!seconds) return "bad interval '" + std::string(value) + "' (0.01 to 86400 seconds)";
       line.options.intervalSeconds = *seconds;
       line.given.interval = true;
       return {};
     }},
    {{"--count", "N", "watch: end after N polls (default: no end)", cli::Complete::Nothing,
      kCommandOptions},
     [](Line& line, std::string_view value) -> std::string {
       const std::optional<long> count = ParseWhole(value, 1, 1000000000);
       if (!count) return "bad count '" + std::string(value) + "' (1 or more)";
       line.options.count = *count;
       line.given.count = true;
       return {};
     }},
};

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine parsed;
  Line line{parsed.options, {}};
  const cli::Reading reading = cli::Apply(kSyntax, kOptions, args, line);
  parsed.error = reading.error;
  if (!parsed.ok()) return parsed;
  Options& options = parsed.options;
  if (options.help || options.version) return parsed;
  std::vector<std::string> words = reading.words;
  if (!words.empty()) {
    options.command = words.front();
    words.erase(words.begin());
  }
  parsed.error = CheckCommand(options, words, line.given);
  return parsed;
}

std::optional<int> ParsePort(const std::string& text) {
  const std::optional<long> port = ParseWhole(text, 1, 65535);
  if (!port) return std::nullopt;
  return static_cast<int>(*port);
}

std::vector<cli::OptionRow> OptionTable() {
  return cli::RowsOf(kOptions);
}

std::string UsageText() {
  return cli::HelpText(kSyntax, OptionTable());
}

std::string VersionText() {
  return "relayctl " RELAYCTL_VERSION "\n";
}

}  // namespace relayctl
