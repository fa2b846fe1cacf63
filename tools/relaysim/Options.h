#pragma once
// relaysim's command line.

#include <string>
#include <vector>

#include "tools/common/OptionTable.h"
#include "tools/relaysim/Simulator.h"

namespace relaysim {

struct Options {
  std::string bind = "127.0.0.1";
  int port = 7070;
  unsigned long seed = 1;
  bool quiet = false;
  bool help = false;
  // Several controllers from one process: at consecutive addresses from bind, all on port.
  int controllers = 1;
  double silentFraction = 0.0;   // of the controllers, answering nothing
  double delayedFraction = 1.0;  // of the controllers, replying after --delay
  // The state and faults every controller starts with.
  Simulator initial;
};

using ParsedCommandLine = cli::Parsed<Options>;

// args excludes the program name. "--name=value" and "--name value" are the same; --help
// ends the reading. Read from the option table by the tools' one parser.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The options, as --help, the man page and the shell completions list them.
std::vector<cli::OptionRow> OptionTable();

// The --help text: the options, then the console commands.
std::string UsageText();

}  // namespace relaysim
