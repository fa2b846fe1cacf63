// relayctl's bash and zsh completion scripts as the shells load them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "Relayctl.h"
#include "support/TempDir.h"

namespace {

using namespace testsupport;

const std::string kCompletions = std::string(RELAY_SOURCE_DIR) + "/packaging/completions";

RunResult Shell(const std::vector<std::string>& argv, const support::TempDir& config) {
  ProcessSetup setup;
  setup.argv = argv;
  setup.env["XDG_CONFIG_HOME"] = config.Path();
  return Run(setup);
}

support::TempDir& Configured() {
  static support::TempDir dir;
  ::mkdir((dir.Path() + "/relayctl").c_str(), 0700);
  dir.Write("relayctl/controllers.ini",
            "[rack1]\naddress=127.0.0.1\nname3=pump\nname4=fan\n[lab]\naddress=127.0.0.2\n"
            "[mqtt]\nhost=127.0.0.1\n");
  return dir;
}

TEST(Completion, BashLoadsAndOffersCommandsOptionsAndConfiguredNames) {
  // COMP_WORDS[0] is the program the completion asks for names.
  struct Case {
    std::string words;
    int cword;
    std::string expected;
  };
  const std::string relayctl = RelayctlPath();
  const Case cases[] = {
      {relayctl + " st", 1, "status"},
      {relayctl + " --lo", 1, "--lock-timeout --lock-dir"},
      {relayctl + " -H ''", 2, "all rack1 lab"},
      {relayctl + " -H rack1 on ''", 4, "1 2 3 4 5 6 7 8 all pump fan"},
      {relayctl + " names ''", 2, "rack1 lab"},
  };
  for (const Case& c : cases) {
    const std::string script = "set -u; source " + kCompletions +
                               "/relayctl.bash || exit 9; complete -p relayctl >/dev/null || "
                               "exit 8; COMP_WORDS=(" +
                               c.words + "); COMP_CWORD=" + std::to_string(c.cword) +
                               "; _relayctl; echo \"${COMPREPLY[*]}\"";
    const RunResult run = Shell({"/bin/bash", "--norc", "-c", script}, Configured());
    EXPECT_EQ(run.exitCode, 0) << c.words << ": " << run.err;
    EXPECT_EQ(run.err, "") << c.words;
    EXPECT_EQ(run.out, c.expected + "\n") << c.words;
  }
}

TEST(Completion, ZshLoadsItAndRegistersItForRelayctl) {
  const std::string script = "fpath=(" + kCompletions +
                             " $fpath); autoload -Uz compinit; compinit -u -D; "
                             "autoload -Uz +X _relayctl || exit 9; print -r -- "
                             "${_comps[relayctl]}";
  const RunResult run = Shell({"/usr/bin/zsh", "-f", "-c", script}, Configured());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "_relayctl\n");
}

}  // namespace
