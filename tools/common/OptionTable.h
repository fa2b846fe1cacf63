#pragma once
// The command line of every tool, read one way: each tool describes its options in one
// table (names, value, help, what a shell completes) and this parser reads the line, writes
// --help and lets the shell completions and man pages be checked against the same table.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// What a shell offers for an option's value.
enum class Complete {
  Nothing,     // a number or a free text: nothing to offer
  File,        // a file name
  Folder,      // a folder name
  Controller,  // a configured controller name (relayctl names), or all
};

struct OptionRow {
  std::string_view names;     // "-H,--host", "--config" or "-h,--help"
  std::string_view argument;  // the value's name in the help ("HOST"); empty for a flag
  std::string_view help;      // the help text; a line break continues it under itself
  Complete complete = Complete::Nothing;
  std::string_view group = "Options";  // the heading it is listed under in the help
  // --help, --version: the options after it are not applied, and the line's unknown
  // options and words are not checked, as what it asks for is all the line will do.
  bool ends = false;
};

// How a tool's command line looks as a whole, for the parser and the help.
struct Syntax {
  std::string_view program;      // "relayctl"
  std::string_view usage;        // what follows "Usage: relayctl "
  std::string_view description;  // the lines under the usage
  std::string_view footer;       // the text after the options
  bool takesWords = false;       // words that are not options (commands, arguments)
};

// One option as the line gave it.
struct Given {
  std::size_t option;  // its index in the table
  std::string value;   // empty for a flag
  bool operator==(const Given&) const = default;
};

struct Reading {
  std::vector<Given> given;        // in the order of the line, up to an option that ends it
  std::vector<std::string> words;  // the words that are not options, in order
  std::string error;               // a usage error in English; empty when the line is good
  bool ok() const { return error.empty(); }
};

// Reads args (without the program name): "--name value", "--name=value", "-Xvalue",
// "-X value", flags grouped ("-qV"), options before or after the words, "--" ends the
// options. A value may be any text, even one that starts with "-".
Reading ReadCommandLine(const Syntax& syntax, std::span<const OptionRow> table,
                        const std::vector<std::string>& args);

// The --help text: usage, description, the options by group, footer.
std::string HelpText(const Syntax& syntax, std::span<const OptionRow> table);

// Each of an option's names: {"-H", "--host"}.
std::vector<std::string> NamesOf(const OptionRow& row);

// A tool's option: the common description and what the tool does with the value, which
// returns a usage error or an empty text.
template <class Target>
struct Option {
  OptionRow row;
  std::string (*apply)(Target& target, std::string_view value);
};

template <class Target, std::size_t N>
std::vector<OptionRow> RowsOf(const Option<Target> (&table)[N]) {
  std::vector<OptionRow> rows;
  rows.reserve(N);
  for (const Option<Target>& option : table) rows.push_back(option.row);
  return rows;
}

// Reads the line and applies every option given, in order, to target; the words are left
// in reading.words. The first error stops it.
template <class Target, std::size_t N>
Reading Apply(const Syntax& syntax, const Option<Target> (&table)[N],
              const std::vector<std::string>& args, Target& target) {
  Reading reading = ReadCommandLine(syntax, RowsOf(table), args);
  if (!reading.ok()) return reading;
  for (const Given& given : reading.given) {
    reading.error = table[given.option].apply(target, given.value);
    if (!reading.ok()) return reading;
  }
  return reading;
}

// A tool's options as its line set them, or the usage error.
template <class Target>
struct Parsed {
  Target options;
  std::string error;  // a usage error; empty when the line is good
  bool ok() const { return error.empty(); }
};

// The line applied to the tool's default options, for a tool that takes no words.
template <class Target, std::size_t N>
Parsed<Target> Parse(const Syntax& syntax, const Option<Target> (&table)[N],
                     const std::vector<std::string>& args) {
  Parsed<Target> parsed;
  parsed.error = Apply(syntax, table, args, parsed.options).error;
  return parsed;
}

}  // namespace cli
