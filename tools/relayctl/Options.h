#pragma once
// relayctl's command line: global options, the command and its own options.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/OptionTable.h"

namespace relayctl {

struct Options {
  std::vector<std::string> hosts;  // in the order given; empty: take the default host
  int port = 7070;
  bool portGiven = false;  // -p: else RELAYCTL_PORT, else 7070
  std::string configPath;  // --config; empty: the default controllers file
  int lockTimeoutMs = 30000;
  std::string lockDir;  // --lock-dir; empty: the machine-wide lock folder
  int timeoutMs = 1000;
  int retries = 0;
  bool json = false;
  bool quiet = false;
  bool help = false;
  bool version = false;

  std::string command;
  std::uint8_t channels = 0;              // on, off, toggle, cycle, get
  std::vector<std::string> channelWords;  // the same as given, for channel names
  bool channelNames = false;              // some word may be a configured channel name
  std::string controllerName;             // names: the controller whose channels to list
  std::uint8_t mask = 0;                  // set
  double delaySeconds = 5.0;              // cycle
  double intervalSeconds = 1.0;           // watch
  long count = 0;                         // watch: polls before it ends, 0 for no end
  int staggerMs = 0;                      // on, cycle: gap between channels, 0 for all at once
};

struct ParsedCommandLine {
  Options options;
  std::string error;  // a usage error, in English; empty when the line is good
  bool ok() const { return error.empty(); }
};

// args excludes the program name. Options may stand before or after the command;
// "--" ends the options. Read from the option table by the tools' one parser.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// A port number 1 to 65535 in decimal.
std::optional<int> ParsePort(const std::string& text);

// The options, as --help, the man page and the shell completions list them.
std::vector<cli::OptionRow> OptionTable();

// The --help and --version texts.
std::string UsageText();
std::string VersionText();

}  // namespace relayctl
