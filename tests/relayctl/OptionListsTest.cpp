// Each tool's man page and shell completions name exactly the options of its table, and
// the bash completion offers for each value what the table says.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Relayctl.h"
#include "support/TempDir.h"
#include "tools/common/OptionTable.h"
#include "tools/relaybridge/Options.h"
#include "tools/relayctl/Options.h"
#include "tools/relaysim/Options.h"

namespace {

using namespace testsupport;

const std::string kPackaging = std::string(RELAY_SOURCE_DIR) + "/packaging";

struct Tool {
  std::string name;
  std::vector<cli::OptionRow> table;
  std::string afterFlag;  // what bash offers for an empty word after a flag
};

std::vector<Tool> Tools() {
  return {
      {"relayctl", relayctl::OptionTable(),
       "status inputs outputs get on off toggle set cycle watch names"},
      {"relaysim", relaysim::OptionTable(), ""},
      {"relaybridge", relaybridge::OptionTable(), ""},
  };
}

std::set<std::string> TableNames(const Tool& tool) {
  std::set<std::string> names;
  for (const cli::OptionRow& row : tool.table) {
    for (const std::string& name : cli::NamesOf(row)) names.insert(name);
  }
  return names;
}

// Every "-x" and "--name" in a text.
std::set<std::string> OptionWords(const std::string& text) {
  static const std::regex option(R"((?:^|[^\w-])(--?[A-Za-z][\w-]*))");
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it) {
    found.insert((*it)[1]);
  }
  return found;
}

// The tags of the OPTIONS section's entries, the roff taken out.
std::set<std::string> ManPageOptions(const std::string& page) {
  std::istringstream in(support::ReadBytes(kPackaging + "/" + page));
  std::string line, tags;
  bool inOptions = false, tag = false;
  while (std::getline(in, line)) {
    if (line.rfind(".SH", 0) == 0) inOptions = line == ".SH OPTIONS";
    if (!inOptions) continue;
    if (tag) {
      line = std::regex_replace(line, std::regex(R"(\\f[BIRP]|^\.B )"), "");
      tags += std::regex_replace(line, std::regex(R"(\\-)"), "-") + "\n";
    }
    tag = line == ".TP";
  }
  return OptionWords(tags);
}

// The options of the zsh script's _arguments call.
std::set<std::string> ZshOptions(const std::string& file) {
  std::istringstream in(support::ReadBytes(kPackaging + "/completions/" + file));
  std::string line, call;
  bool inCall = false;
  while (std::getline(in, line)) {
    if (line.find("_arguments") != std::string::npos) inCall = true;
    if (!inCall) continue;
    call += line + "\n";
    if (line.empty() || line.back() != '\\') break;
  }
  // Not _arguments' own flags (-S).
  return OptionWords(std::regex_replace(call, std::regex(R"(_arguments( -\w+)*)"), ""));
}

support::TempDir& Configured() {
  static support::TempDir dir;
  ::mkdir((dir.Path() + "/relayctl").c_str(), 0700);
  ::mkdir((dir.Path() + "/work").c_str(), 0700);
  ::mkdir((dir.Path() + "/work/adir").c_str(), 0700);
  dir.Write("work/afile", "");
  dir.Write("relayctl/controllers.ini", "[rack1]\naddress=127.0.0.1\n[lab]\naddress=127.0.0.2\n");
  return dir;
}

// What the bash completion offers for the last of words.
RunResult Bash(const Tool& tool, const std::string& words, int cword) {
  const std::string program = tool.name == "relayctl" ? RelayctlPath() : tool.name;
  ProcessSetup setup;
  setup.cwd = Configured().Path("work");
  setup.env["XDG_CONFIG_HOME"] = Configured().Path();
  setup.argv = {"/bin/bash", "--norc", "-c",
                "set -u; source " + kPackaging + "/completions/" + tool.name +
                    ".bash || exit 9; complete -p " + tool.name + " >/dev/null || exit 8; " +
                    "COMP_WORDS=(" + program + " " + words + "); COMP_CWORD=" +
                    std::to_string(cword) + "; _" + tool.name + "; echo \"${COMPREPLY[*]}\""};
  return Run(setup);
}

std::set<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::set<std::string> words;
  for (std::string word; in >> word;) words.insert(word);
  return words;
}

TEST(OptionLists, ManPagesNameExactlyTheTablesOptions) {
  for (const Tool& tool : Tools()) {
    EXPECT_EQ(ManPageOptions(tool.name + ".1"), TableNames(tool)) << tool.name << ".1";
  }
}

TEST(OptionLists, ZshCompletionsNameExactlyTheTablesOptionsAndLoad) {
  const std::string completions = kPackaging + "/completions";
  for (const Tool& tool : Tools()) {
    EXPECT_EQ(ZshOptions("_" + tool.name), TableNames(tool)) << "_" << tool.name;
    ProcessSetup setup;
    setup.argv = {"/usr/bin/zsh", "-f", "-c",
                  "fpath=(" + completions +
                      " $fpath); autoload -Uz compinit; compinit -u -D; autoload -Uz +X _" +
                      tool.name + " || exit 9; print -r -- ${_comps[" + tool.name + "]}"};
    const RunResult run = testsupport::Run(setup);
    EXPECT_EQ(run.exitCode, 0) << tool.name << ": " << run.err;
    EXPECT_EQ(run.out, "_" + tool.name + "\n") << tool.name;
  }
}

TEST(OptionLists, BashOffersExactlyTheTablesOptions) {
  for (const Tool& tool : Tools()) {
    const RunResult run = Bash(tool, "-", 1);
    EXPECT_EQ(run.exitCode, 0) << tool.name << ": " << run.err;
    EXPECT_EQ(run.err, "") << tool.name;
    EXPECT_EQ(Words(run.out), TableNames(tool)) << tool.name;
  }
}

TEST(OptionLists, BashOffersWhatEachOptionsValueIs) {
  for (const Tool& tool : Tools()) {
    for (const cli::OptionRow& row : tool.table) {
      std::string expected = tool.afterFlag;
      if (!row.argument.empty()) {
        switch (row.complete) {
          case cli::Complete::Nothing:
            expected = "";
            break;
          case cli::Complete::File:
            expected = "adir afile";
            break;
          case cli::Complete::Folder:
            expected = "adir";
            break;
          case cli::Complete::Controller:
            expected = "all rack1 lab";
            break;
        }
      }
      if (row.ends) continue;  // nothing follows --help and --version
      for (const std::string& name : cli::NamesOf(row)) {
        const RunResult run = Bash(tool, name + " ''", 2);
        EXPECT_EQ(run.exitCode, 0) << tool.name << " " << name << ": " << run.err;
        EXPECT_EQ(Words(run.out), Words(expected)) << tool.name << " " << name;
        // A value may start with "-": the options are offered only after a flag.
        const RunResult dash = Bash(tool, name + " -", 2);
        EXPECT_EQ(Words(dash.out),
                  row.argument.empty() ? TableNames(tool) : std::set<std::string>())
            << tool.name << " " << name << " -";
      }
    }
  }
}

}  // namespace
