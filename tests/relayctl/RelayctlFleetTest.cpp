// relayctl on several controllers: no lost updates, failures as JSON objects, get's exit
// codes, the controllers file, watch's events and its clean stop.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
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

std::string Port(const SimProcess& sim) {
  return std::to_string(sim.port());
}

// Each run gets no controllers file of the machine's user. The lock is the machine's
// (one per simulator port).
ProcessSetup Isolated(const support::TempDir& dir) {
  ProcessSetup setup;
  setup.env["XDG_CONFIG_HOME"] = dir.Path();
  setup.unsetEnv = {"RELAYCTL_HOST", "RELAYCTL_PORT"};
  return setup;
}

// The controllers file where relayctl looks with XDG_CONFIG_HOME at the directory.
void WriteControllers(const support::TempDir& dir, const std::string& text) {
  ::mkdir((dir.Path() + "/relayctl").c_str(), 0700);
  dir.Write("relayctl/controllers.ini", text);
}

TEST(RelayctlFleet, ConcurrentSwitchesOfDifferentChannelsAllLand) {
  // The reply delay widens the gap between each command's read and its write: without
  // the lock, commands overwrite each other's channel in most rounds.
  SimProcess sim({"--delay", "15"});
  support::TempDir dir;
  for (int round = 0; round < 5; ++round) {
    ASSERT_EQ(
        Relayctl({"-H", "127.0.0.1", "-p", Port(sim), "-q", "set", "0"}, Isolated(dir)).exitCode,
        0);
    std::vector<std::unique_ptr<Process>> commands;
    for (int channel = 1; channel <= 6; ++channel) {
      ProcessSetup setup = Isolated(dir);
      setup.argv = {RelayctlPath(), "-H", "127.0.0.1", "-p",
                    Port(sim),      "-q", "on",        std::to_string(channel)};
      commands.push_back(std::make_unique<Process>(setup));
    }
    for (std::size_t i = 0; i < commands.size(); ++i) {
      EXPECT_EQ(commands[i]->Wait(20000ms), 0) << "round " << round << " channel " << i + 1;
    }
    EXPECT_EQ(ReadOutputsDirectly(sim.port()), 0x3F) << "round " << round;
  }
}

struct FailureCase {
  std::vector<std::string> fault;
  std::vector<std::string> command;
  const char* kind;
};

TEST(RelayctlFleet, JsonHasOneObjectPerControllerFailuresIncluded) {
  const FailureCase cases[] = {
      {{"--silent"}, {"status"}, "no-answer"},     {{"--empty"}, {"inputs"}, "empty-reply"},
      {{"--no-digits"}, {"outputs"}, "no-number"}, {{"--refuse-writes"}, {"set", "3"}, "refused"},
      {{"--silent"}, {"on", "1"}, "no-answer"},
  };
  for (const FailureCase& c : cases) {
    SimProcess good({"--outputs", "1"}, "127.0.0.1");
    SimProcess bad(c.fault, "127.0.0.2", good.port());
    support::TempDir dir;
    std::vector<std::string> args = {"-H",       "127.0.0.1", "-H",  "127.0.0.2", "-p",
                                     Port(good), "-t",        "200", "--json"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    const RunResult run = Relayctl(args, Isolated(dir));
    const std::string label = c.kind + std::string(" ") + c.command.front();
    EXPECT_EQ(run.exitCode, 1) << label;
    const auto records = ParseJsonLines(run.out);
    ASSERT_TRUE(records) << label << ": " << run.out;
    ASSERT_EQ(records->size(), 2u) << label << ": " << run.out;
    const Json& first = (*records)[0];
    const Json& second = (*records)[1];
    EXPECT_EQ(first["schema"], 1) << label;
    EXPECT_EQ(first["host"], "127.0.0.1") << label;
    EXPECT_EQ(first["ok"], true) << label;
    EXPECT_FALSE(first.contains("error")) << label;
    EXPECT_EQ(second["schema"], 1) << label;
    EXPECT_EQ(second["host"], "127.0.0.2") << label;
    EXPECT_EQ(second["ok"], false) << label;
    EXPECT_EQ(second["error"], c.kind) << label;
    EXPECT_FALSE(second["message"].get<std::string>().empty()) << label;
    EXPECT_EQ(second["command"], c.command.front()) << label;
  }
}

TEST(RelayctlFleet, GetExitsZeroOnTwoOffOneWithoutAnswer) {
  SimProcess sim({"--outputs", "0x04"});
  SimProcess silent({"--silent"}, "127.0.0.2", sim.port());
  support::TempDir dir;
  WriteControllers(dir, "");
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* out;
  };
  const Case cases[] = {
      {{"-H", "127.0.0.1", "get", "3"}, 0, "on\n"},
      {{"-H", "127.0.0.1", "get", "2"}, 2, "off\n"},
      {{"-H", "127.0.0.2", "get", "3"}, 1, ""},
      {{"-H", "127.0.0.1", "-H", "127.0.0.2", "get", "3"}, 1, "127.0.0.1: on\n"},
      {{"-H", "127.0.0.1", "get", "1-2"}, 2, ""},  // usage: one channel only
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-p", Port(sim), "-t", "200"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = Relayctl(args, Isolated(dir));
    EXPECT_EQ(run.exitCode, c.code) << c.args.back() << " " << run.err;
    EXPECT_EQ(run.out, c.out) << c.args.back();
  }
}

TEST(RelayctlFleet, ControllersFileNamesControllersAndChannels) {
  SimProcess rack1({"--outputs", "0x01"}, "127.0.0.1");
  SimProcess rack2({"--outputs", "0x02"}, "127.0.0.2", rack1.port());
  support::TempDir dir;
  WriteControllers(dir, "[rack1]\r\naddress=127.0.0.1\r\nport=" + Port(rack1) +
                            "\r\nname3=pump\r\n\r\n[mqtt]\r\nhost=127.0.0.1\r\n\r\n"
                            "[Rack2]\r\n; the second one\r\naddress = 127.0.0.2 \r\nport=" +
                            Port(rack2) + "\r\nname3=heater\r\nname4=Pump\r\n");
  // A channel name means its own channel on each controller, and must exist on each.
  // Output names a configured controller as the file does.
  RunResult run = Relayctl({"-H", "all", "on", "heater"}, Isolated(dir));
  EXPECT_EQ(run.exitCode, 2) << "rack1 has no channel named heater: " << run.err;
  run = Relayctl({"-H", "rack1", "-H", "RACK2", "on", "3"}, Isolated(dir));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "rack1: outputs 5 1:on 2:off 3:on 4:off 5:off 6:off 7:off 8:off\n"
            "Rack2: outputs 6 1:off 2:on 3:on 4:off 5:off 6:off 7:off 8:off\n");
  run = Relayctl({"-H", "rack2", "off", "PUMP,heater"}, Isolated(dir));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadOutputsDirectly(rack2.port(), "127.0.0.2"), 0x02);
  run = Relayctl({"-H", "all", "get", "1"}, Isolated(dir));
  EXPECT_EQ(run.out, "rack1: on\nRack2: off\n");
  EXPECT_EQ(run.exitCode, 2);
  // [mqtt] is the bridge's, never a controller.
  run = Relayctl({"names"}, Isolated(dir));
  EXPECT_EQ(run.out, "rack1\nRack2\n");
  run = Relayctl({"names", "rack2"}, Isolated(dir));
  EXPECT_EQ(run.out, "3 heater\n4 Pump\n");
  // host:port and RELAYCTL_PORT for hosts outside the file.
  run = Relayctl({"-H", "127.0.0.1:" + Port(rack1), "outputs"}, Isolated(dir));
  EXPECT_EQ(run.out, "5\n") << run.err;
  ProcessSetup withPort = Isolated(dir);
  withPort.env["RELAYCTL_PORT"] = Port(rack1);
  run = Relayctl({"-H", "127.0.0.2", "outputs"}, withPort);
  EXPECT_EQ(run.out, "2\n") << run.err;
}

TEST(RelayctlFleet, BadControllersFilesAndHostsAreUsageErrorsNamingTheCause) {
  struct Case {
    const char* file;  // nullptr: no file
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {"[rack1]\naddres=127.0.0.1\n", {"-H", "rack1", "status"}, "unknown key 'addres'"},
      {"[rack1]\nport=7070\n", {"-H", "rack1", "status"}, "[rack1]: no address="},
      {"[rack1]\naddress=127.0.0.1\nport=70000\n", {"-H", "rack1", "status"}, "bad port"},
      {"[rack1]\naddress=::1\n", {"-H", "rack1", "status"}, "IPv6 is not supported"},
      {"[rack1]\naddress=127.0.0.1\nname1=2\n", {"-H", "rack1", "status"}, "name1=2"},
      {"[rack1]\naddress=127.0.0.1\nweb_port=http\n", {"-H", "rack1", "status"}, "bad web_port"},
      {"[all]\naddress=127.0.0.1\n", {"-H", "all", "status"}, "'all'"},
      {nullptr, {"-H", "all", "status"}, "-H all: no controllers configured"},
      {nullptr, {"-H", "::1", "status"}, "IPv6 is not supported"},
      {nullptr, {"-H", "127.0.0.1:x", "status"}, "use HOST:PORT"},
      {nullptr, {"-H", "127.0.0.1", "on", "pump"}, "bad channel 'pump'"},
      {nullptr,
       {"--config", "/nonexistent/controllers.ini", "-H", "a", "status"},
       "no controllers file /nonexistent/controllers.ini"},
  };
  for (const Case& c : cases) {
    support::TempDir dir;
    if (c.file) WriteControllers(dir, c.file);
    const RunResult run = Relayctl(c.args, Isolated(dir));
    EXPECT_EQ(run.exitCode, 2) << c.message;
    EXPECT_EQ(run.out, "") << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.message << ": " << run.err;
    if (c.file) {
      EXPECT_NE(run.err.find("controllers.ini"), std::string::npos) << run.err;
    }
  }
}

TEST(RelayctlFleet, InputNamesAndTheWebPortAreTheBridgesAndNoRelayIsNamedByAnInput) {
  SimProcess sim({"--outputs", "0"});
  support::TempDir dir;
  WriteControllers(dir, "[rack1]\naddress=127.0.0.1\nport=" + Port(sim) +
                            "\nname2=pump\ninput1=door\nweb_port=8080\n");
  RunResult run = Relayctl({"-H", "rack1", "on", "door"}, Isolated(dir));
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_NE(run.err.find("bad channel 'door'"), std::string::npos) << run.err;
  run = Relayctl({"-H", "rack1", "on", "pump"}, Isolated(dir));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string status = sim.Command("status");  // "ok inputs N outputs N ..."
  const std::size_t at = status.find("outputs ");
  ASSERT_NE(at, std::string::npos) << status;
  EXPECT_EQ(std::stoi(status.substr(at + 8), nullptr, 0), 2) << status;
}

TEST(RelayctlFleet, WatchReportsLinkDownAndUpAsEvents) {
  SimProcess sim({"--outputs", "1"});
  support::TempDir dir;
  ProcessSetup setup = Isolated(dir);
  setup.argv = {RelayctlPath(), "-H",     "127.0.0.1", "-p",         Port(sim), "-t",
                "100",          "--json", "watch",     "--interval", "0.05"};
  Process watch(setup);
  const auto next = [&](const char* event) {
    const std::optional<std::string> line = watch.ReadLine(5000ms);
    EXPECT_TRUE(line) << event;
    const auto record = ParseJson(line.value_or(""));
    EXPECT_TRUE(record) << *line;
    if (record) {
      EXPECT_EQ((*record)["event"], event) << *line;
    }
    return record.value_or(Json());
  };
  EXPECT_EQ(next("state")["outputs"]["byte"], 1);
  EXPECT_EQ(sim.Command("fault silent on").rfind("ok", 0), 0u);
  const Json down = next("link-down");
  EXPECT_EQ(down["ok"], false);
  EXPECT_EQ(down["error"], "no-answer");
  EXPECT_EQ(sim.Command("fault silent off").rfind("ok", 0), 0u);
  EXPECT_EQ(next("link-up")["ok"], true);
  EXPECT_EQ(next("state")["outputs"]["byte"], 1);
  watch.Signal(SIGTERM);
  EXPECT_EQ(watch.Wait(3000ms), 0);
}

TEST(RelayctlFleet, WatchEndsAtOnceAndCleanlyOnAStopRequest) {
  // A long wait for a reply, and a long pause after a failed poll: either way a stop
  // request ends the watch at once, with exit 0 (a service manager's normal stop).
  struct Case {
    int signal;
    std::vector<std::string> timing;
    std::string pausing;  // what it says before the pause ("": it waits for the reply)
  };
  const Case cases[] = {
      {SIGINT, {"-t", "10000", "-r", "2"}, ""},
      {SIGTERM, {"-t", "10000", "-r", "2"}, ""},
      {SIGTERM, {"-t", "50", "--interval", "30"}, "no answer"},
  };
  for (const Case& c : cases) {
    SimProcess sim({"--silent"});
    support::TempDir dir;
    ProcessSetup setup = Isolated(dir);
    setup.argv = {RelayctlPath(), "-H", "127.0.0.1", "-p", Port(sim), "watch"};
    setup.argv.insert(setup.argv.end(), c.timing.begin(), c.timing.end());
    Process watch(setup);
    // Signalled in the state the case is about: waiting for the reply, or pausing after
    // the failed poll.
    ASSERT_TRUE(sim.WaitForLog("request from ", 1, 5000ms)) << "no request came";
    if (!c.pausing.empty()) {
      ASSERT_TRUE(watch.WaitForStderr(c.pausing, 5000ms)) << watch.Stderr();
    }
    const auto start = std::chrono::steady_clock::now();
    watch.Signal(c.signal);
    EXPECT_EQ(watch.Wait(3000ms), 0) << c.timing[1];
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms) << c.timing[1];
  }
}

TEST(RelayctlFleet, OutputThatCannotBeWrittenFailsTheRun) {
  SimProcess sim({"--outputs", "3"});
  support::TempDir dir;
  ProcessSetup setup = Isolated(dir);
  setup.argv = {"/bin/sh", "-c",
                RelayctlPath() + " -H 127.0.0.1 -p " + Port(sim) + " status > /dev/full"};
  const RunResult run = testsupport::Run(setup);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("relayctl: cannot write the output"), std::string::npos) << run.err;
}

}  // namespace
