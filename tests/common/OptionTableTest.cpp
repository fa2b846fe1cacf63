// The one option parser every tool reads its table with.

#include "tools/common/OptionTable.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tools/relaybridge/Options.h"
#include "tools/relayctl/Options.h"
#include "tools/relaysim/Options.h"

namespace cli {

void PrintTo(const Given& g, std::ostream* out) {
  *out << "{" << g.option << ", \"" << g.value << "\"}";
}

}  // namespace cli

namespace {

using cli::Given;

const cli::OptionRow kTable[] = {
    {"-a,--alpha", "VALUE", "the first\nsecond line"},
    {"-b,--beta", "", "a flag"},
    {"--gamma", "G", "long only", cli::Complete::File, "Other options"},
    {"-h,--help", "", "this text", cli::Complete::Nothing, "Options", true},
};

constexpr cli::Syntax kWords{"tool", "[OPTIONS] WORD...", "Does things.\n", "The end.\n", true};
constexpr cli::Syntax kNoWords{"tool", "[OPTIONS]", "", "", false};

TEST(OptionTable, ReadsEveryFormInTheLinesOrderWithTheWordsApart) {
  const cli::Reading r =
      cli::ReadCommandLine(kWords, kTable,
                           {"--alpha=1", "w1", "-b", "-a2", "--gamma", "-looks-like-an-option",
                            "-1", "/dir", "-ab", "3", "-", "--", "-b", "--alpha"});
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.given, (std::vector<Given>{
                         {0, "1"}, {1, ""}, {0, "2"}, {2, "-looks-like-an-option"}, {0, "b"}}));
  EXPECT_EQ(r.words, (std::vector<std::string>{"w1", "-1", "/dir", "3", "-", "-b", "--alpha"}));
}

TEST(OptionTable, UsageErrorsNameTheOption) {
  struct Case {
    std::vector<std::string> args;
    const cli::Syntax& syntax;
    std::string error;
  };
  const Case cases[] = {
      {{"-a"}, kWords, "--alpha needs a value"},
      {{"w", "--gamma"}, kWords, "--gamma needs a value"},
      {{"--beta=1"}, kWords, "--beta takes no value"},
      {{"w", "--delta", "--epsilon"}, kWords, "unknown option '--delta'"},
      {{"-bz"}, kWords, "unknown option '-z'"},
      {{"-b", "w"}, kNoWords, "unexpected argument 'w'"},
      {{"--", "-b"}, kNoWords, "unexpected argument '-b'"},
  };
  for (const Case& c : cases) {
    const cli::Reading r = cli::ReadCommandLine(c.syntax, kTable, c.args);
    EXPECT_EQ(r.error, c.error) << c.args.front();
  }
}

TEST(OptionTable, AnEndingOptionStopsTheReadingAndTheChecks) {
  const cli::Reading r =
      cli::ReadCommandLine(kNoWords, kTable, {"-a", "1", "--help", "--delta", "-a", "2", "w"});
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.given, (std::vector<Given>{{0, "1"}, {3, ""}}));

  // In the tools: a bad value before --help is reported, one after it is not read.
  EXPECT_FALSE(relaysim::ParseCommandLine({"--port", "70000", "--help"}).ok());
  EXPECT_TRUE(relaysim::ParseCommandLine({"--help", "--port", "70000"}).options.help);
  EXPECT_FALSE(relayctl::ParseCommandLine({"-p", "0", "--help"}).ok());
  EXPECT_TRUE(relaybridge::ParseCommandLine({"--version", "--frobnicate"}).options.version);
}

TEST(OptionTable, HelpListsTheTableByGroupBetweenUsageAndFooter) {
  const std::string help = cli::HelpText(kWords, kTable);
  EXPECT_EQ(help,
            "Usage: tool [OPTIONS] WORD...\n"
            "Does things.\n"
            "\n"
            "Options:\n"
            "  -a,--alpha VALUE        the first\n"
            "                          second line\n"
            "  -b,--beta               a flag\n"
            "  -h,--help               this text\n"
            "\n"
            "Other options:\n"
            "  --gamma G               long only\n"
            "\n"
            "The end.\n");
}

TEST(OptionTable, TheToolsKeepTheirLastValueAndAddUpRepeatedHosts) {
  const auto ctl = relayctl::ParseCommandLine(
      {"-p", "7071", "-H", "a", "status", "--port=7072", "-Hb", "-t", "5", "-t", "6"});
  ASSERT_TRUE(ctl.ok()) << ctl.error;
  EXPECT_EQ(ctl.options.port, 7072);
  EXPECT_EQ(ctl.options.timeoutMs, 6);
  EXPECT_EQ(ctl.options.hosts, (std::vector<std::string>{"a", "b"}));

  const auto bridge = relaybridge::ParseCommandLine({"--config", "a.ini", "--config=b.ini"});
  ASSERT_TRUE(bridge.ok()) << bridge.error;
  EXPECT_EQ(bridge.options.configPath, "b.ini");
}

}  // namespace
