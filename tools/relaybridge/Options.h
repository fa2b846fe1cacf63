#pragma once
// relaybridge's command line.

#include <string>
#include <vector>

#include "tools/common/OptionTable.h"

namespace relaybridge {

struct Options {
  std::string configPath;  // --config; empty: relayctl's controllers file
  bool help = false;
  bool version = false;
};

using ParsedCommandLine = cli::Parsed<Options>;

// args excludes the program name. Read from the option table by the tools' one parser.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The options, as --help, the man page and the shell completions list them.
std::vector<cli::OptionRow> OptionTable();

// The --help text.
std::string UsageText();

}  // namespace relaybridge
