#include "tools/common/OptionTable.h"

#include <algorithm>
#include <map>
#include <memory>

#include <CLI/CLI.hpp>

namespace cli {

namespace {

// The help as the tools lay it out: the usage line first, as every tool's always was.
class HelpLayout : public CLI::Formatter {
 public:
  explicit HelpLayout(const Syntax& syntax) : syntax_(syntax) { column_width(26); }

  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode mode) const override {
    std::string text = "Usage: " + std::string(syntax_.program) + " " + std::string(syntax_.usage) +
                       "\n" + std::string(syntax_.description);
    // One blank line between groups, where CLI11 puts two.
    std::string groups = make_groups(app, mode);
    for (std::size_t at; (at = groups.find("\n\n\n")) != std::string::npos;) groups.erase(at, 1);
    text += groups;
    if (!syntax_.footer.empty()) text += "\n" + std::string(syntax_.footer);
    return text;
  }

 private:
  const Syntax& syntax_;
};

// CLI11 keeps what it did not take as an option in order, each marked as an option-like
// text or a plain word ("--" makes the rest plain): that is how the words are told from
// unknown options.
class LineApp : public CLI::App {
 public:
  using CLI::App::App;
  const std::vector<std::pair<CLI::detail::Classifier, std::string>>& Rest() const {
    return missing_;
  }
};

// The table as CLI11 options, in the table's order.
struct Parser {
  LineApp app;
  std::vector<CLI::Option*> options;

  Parser(const Syntax& syntax, std::span<const OptionRow> table)
      : app(std::string(syntax.description), std::string(syntax.program)) {
    app.set_help_flag();                     // --help is the table's own option
    app.allow_windows_style_options(false);  // "/dir" is a value on every system
    app.allow_extras();  // the words, and unknown options for the tool's own message
    for (const OptionRow& row : table) {
      CLI::Option* option = nullptr;
      if (row.argument.empty()) {
        option = app.add_flag(std::string(row.names))->disable_flag_override();
      } else {
        option = app.add_option(std::string(row.names))->type_name(std::string(row.argument));
      }
      // Every use counts, in order: the tool decides whether the last one wins or they add up.
      option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
      option->description(std::string(row.help));
      option->group(std::string(row.group));
      options.push_back(option);
    }
  }
};

// CLI11's message for a failure, in the tools' words. Its messages name the option first.
std::string Explain(const CLI::ParseError& error, std::span<const OptionRow> table) {
  const std::string message = error.what();
  for (const OptionRow& row : table) {
    for (const std::string& name : NamesOf(row)) {
      const std::string bare = name.substr(name.find_first_not_of('-'));
      if (message.rfind(name + ": ", 0) == 0) return name + " needs a value";
      if (message.rfind(bare + " was given a disallowed flag override", 0) == 0 ||
          message.rfind(name + " was given a disallowed flag override", 0) == 0) {
        return name + " takes no value";
      }
    }
  }
  return message;
}

}  // namespace

std::vector<std::string> NamesOf(const OptionRow& row) {
  std::vector<std::string> names;
  std::string_view rest = row.names;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    names.emplace_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return names;
}

Reading ReadCommandLine(const Syntax& syntax, std::span<const OptionRow> table,
                        const std::vector<std::string>& args) {
  Reading reading;
  Parser parser(syntax, table);
  try {
    // CLI11 takes the arguments last first.
    parser.app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
  } catch (const CLI::ParseError& error) {
    reading.error = Explain(error, table);
    return reading;
  }

  // The options in the line's order: each use is the next of its option's results.
  std::map<const CLI::Option*, std::size_t> used;
  bool ended = false;
  for (const CLI::Option* option : parser.app.parse_order()) {
    const std::size_t index = static_cast<std::size_t>(
        std::find(parser.options.begin(), parser.options.end(), option) - parser.options.begin());
    const std::size_t use = used[option]++;
    Given given{index, {}};
    if (!table[index].argument.empty()) given.value = option->results().at(use);
    reading.given.push_back(std::move(given));
    if (table[index].ends) {
      ended = true;
      break;
    }
  }
  std::string unknown;
  for (const auto& [kind, text] : parser.app.Rest()) {
    if (kind == CLI::detail::Classifier::POSITIONAL_MARK) continue;  // "--" itself
    if (kind != CLI::detail::Classifier::NONE) {
      if (unknown.empty()) unknown = "unknown option '" + text + "'";
    } else if (syntax.takesWords) {
      reading.words.push_back(text);
    } else if (unknown.empty()) {
      unknown = "unexpected argument '" + text + "'";
    }
  }
  if (!ended) reading.error = unknown;
  return reading;
}

std::string HelpText(const Syntax& syntax, std::span<const OptionRow> table) {
  Parser parser(syntax, table);
  parser.app.formatter(std::make_shared<HelpLayout>(syntax));
  return parser.app.help();
}

}  // namespace cli
