// The controllers file as relayctl reads it: only UTF-8 text without NUL bytes, one section
// per name, only a regular file of sane size; every refusal in English, naming the file
// and the line. And -H values as the window takes an address: trimmed, "all" in any case.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Json.h"
#include "Relayctl.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

namespace {

using namespace testsupport;
using namespace tooltest;
using namespace std::chrono_literals;

ProcessSetup Isolated(const support::TempDir& dir) {
  ProcessSetup setup;
  setup.env["XDG_RUNTIME_DIR"] = dir.Path();
  setup.env["XDG_CONFIG_HOME"] = dir.Path();
  setup.unsetEnv = {"RELAYCTL_HOST", "RELAYCTL_PORT"};
  return setup;
}

// A message of the tools: one "relayctl: " prefix, plain English, no doubled spaces.
void ExpectCleanMessage(const std::string& err) {
  EXPECT_EQ(err.rfind("relayctl: ", 0), 0u) << err;
  EXPECT_EQ(err.find("relayctl: relayctl:"), std::string::npos) << err;
  EXPECT_EQ(err.find("  "), std::string::npos) << err;
  for (const char c : err) {
    EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80) << "not English: " << err;
    if (static_cast<unsigned char>(c) >= 0x80) break;
  }
}

// relayctl names run on a controllers file of these bytes: refused with exit 2, nothing on
// standard output, and one clean message naming the file and then the problem.
void ExpectRefused(const std::string& bytes, const std::string& problem) {
  support::TempDir dir;
  dir.Write("controllers.ini", bytes);
  const RunResult run = Relayctl({"--config", dir.Path("controllers.ini"), "names"}, Isolated(dir));
  EXPECT_EQ(run.exitCode, 2) << run.out;
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(dir.Path("controllers.ini") + ": " + problem), std::string::npos)
      << run.err;
  ExpectCleanMessage(run.err);
}

TEST(RelayctlConfigFile, BytesThatAreNotTextAreRefusedWithTheirLine) {
  using namespace std::string_literals;
  const std::string head = "[rack1]\naddress=127.0.0.1\n";
  const struct {
    std::string bytes;
    const char* where;  // after "FILE: "
  } cases[] = {
      // A NUL used to end the file there: the sections after it vanished.
      {head + "name1=a\0b\n[rack2]\naddress=127.0.0.2\n"s, "line 3: a NUL byte"},
      {"\0"s + head, "line 1: a NUL byte"},
      {head + "name1=\xFF\n", "line 3: bytes that are not UTF-8"},
      {head + "name1=\x80\n", "line 3: bytes that are not UTF-8"},              // lone continuation
      {head + "name1=\xC0\xAF\n", "line 3: bytes that are not UTF-8"},          // overlong '/'
      {head + "name1=\xED\xA0\x80\n", "line 3: bytes that are not UTF-8"},      // surrogate
      {head + "name1=\xF4\x90\x80\x80\n", "line 3: bytes that are not UTF-8"},  // > U+10FFFF
      {head + "name1=pump\xC3", "line 3: bytes that are not UTF-8"},    // cut short at the end
      {head + "\n\n; \xE2\x82\n", "line 5: bytes that are not UTF-8"},  // even in a comment
      // Lines end as the parser ends them: CR LF, CR alone, LF alone.
      {"[rack1]\r\naddress=127.0.0.1\r\n\r\nname1=\xFF\r\n", "line 4: bytes that are not UTF-8"},
      {"[rack1]\raddress=127.0.0.1\r\rname1=\xFF\r", "line 4: bytes that are not UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    ExpectRefused(c.bytes, c.where);
  }
}

TEST(RelayctlConfigFile, Utf8NamesAndAByteOrderMarkAreText) {
  // Two, three and four bytes, and the edges of the ranges: U+0800, U+D7FF (just below the
  // surrogates), U+E000 (just above), U+10FFFF.
  const std::string names =
      "1 L\xC3\xBC"
      "fter\n2 \xF0\x9F\x92\xA1\n3 \xE0\xA0\x80\n4 \xED\x9F\xBF\n"
      "5 \xEE\x80\x80\n6 \xF4\x8F\xBF\xBF\n";
  std::string section = "\xEF\xBB\xBF[rack1]\naddress=127.0.0.1\n";
  for (std::size_t start = 0; start < names.size();) {
    const std::size_t end = names.find('\n', start);
    section +=
        "name" + names.substr(start, 1) + "=" + names.substr(start + 2, end - start - 2) + "\n";
    start = end + 1;
  }
  support::TempDir dir;
  dir.Write("controllers.ini", section);
  RunResult run = Relayctl({"--config", dir.Path("controllers.ini"), "names"}, Isolated(dir));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "rack1\n");
  run = Relayctl({"--config", dir.Path("controllers.ini"), "names", "rack1"}, Isolated(dir));
  EXPECT_EQ(run.out, names);
}

TEST(RelayctlConfigFile, ASectionNameGivenTwiceIsAnErrorNamingBothLines) {
  const struct {
    const char* text;
    const char* message;  // after "FILE: "
  } cases[] = {
      {"[Rack]\naddress=127.0.0.1\n\n[rack]\naddress=127.0.0.2\n",
       "line 4: [rack] repeats [Rack] of line 1"},
      {"[rack1]\naddress=127.0.0.1\n[rack1]\nname1=pump\n",
       "line 3: [rack1] repeats [rack1] of line 1"},
      {"[mqtt]\nhost=a\n[rack1]\naddress=127.0.0.1\n; later\n[MQTT]\nhost=b\n",
       "line 6: [MQTT] repeats [mqtt] of line 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ExpectRefused(c.text, c.message);
  }
}

TEST(RelayctlConfigFile, OnlyARegularFileOfSaneSizeIsReadAndTheRefusalIsInEnglish) {
  support::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir.Path("folder").c_str(), 0700), 0);
  // Sparse: a real file of 17 MiB that takes no room.
  dir.Write("huge.ini", "[rack1]\naddress=127.0.0.1\n");
  ASSERT_EQ(::truncate(dir.Path("huge.ini").c_str(), 17 << 20), 0);
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir.Path("fifo"), "Not a regular file"},
      {dir.Path("folder"), "Is a directory"},
      {"/dev/zero", "Not a regular file"},
      {dir.Path("huge.ini"), "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const RunResult run = Relayctl({"--config", c.path, "names"}, Isolated(dir));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "relayctl: cannot read the controllers file " + c.path + ": " + c.reason +
                           "\nTry 'relayctl --help'.\n");
    ExpectCleanMessage(run.err);
  }
}

TEST(RelayctlConfigFile, HostsAreTrimmedAndAllIgnoresLetterCase) {
  SimProcess rack1({"--outputs", "0x01"}, "127.0.0.1");
  SimProcess rack2({"--outputs", "0x02"}, "127.0.0.2", rack1.port());
  support::TempDir dir;
  const std::string port = std::to_string(rack1.port());
  dir.Write("controllers.ini", "[rack1]\naddress=127.0.0.1\nport=" + port +
                                   "\n[rack2]\naddress=127.0.0.2\nport=" + port + "\n");
  const std::string config = dir.Path("controllers.ini");
  RunResult run = Relayctl({"--config", config, "-H", "ALL", "outputs"}, Isolated(dir));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "rack1: 1\nrack2: 2\n");
  run = Relayctl({"--config", config, "-H", " aLl\t", "outputs"}, Isolated(dir));
  EXPECT_EQ(run.out, "rack1: 1\nrack2: 2\n") << run.err;
  // Spaces around an address or a name, as a script's variable may carry them.
  run = Relayctl({"--config", config, "-p", port, "-H", "127.0.0.1 ", "-H", " 127.0.0.2:" + port,
                  "-H", " rack2 ", "--json", "outputs"},
                 Isolated(dir));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto records = ParseJsonLines(run.out);
  ASSERT_TRUE(records) << run.out;
  std::vector<std::string> hosts;
  for (const Json& record : *records) hosts.push_back(record["host"].get<std::string>());
  EXPECT_EQ(hosts, (std::vector<std::string>{"127.0.0.1", "127.0.0.2:" + port, "rack2"}))
      << run.out;
  run = Relayctl({"--config", config, "-H", " \t ", "outputs"}, Isolated(dir));
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("-H: empty host"), std::string::npos) << run.err;
}

}  // namespace
