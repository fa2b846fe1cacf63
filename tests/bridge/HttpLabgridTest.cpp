// labgrid (Debian's python3-labgrid) switches a relay through the bridge's HTTP API with its
// own power driver, as a lab's place would.

#include <gtest/gtest.h>

#include <algorithm>

#include "HttpBridge.h"

namespace bridgetest {
namespace {

TEST(HttpLabgridTest, LabgridsRestPowerPortSwitchesAndReadsARelay) {
  testsupport::SimProcess sim({"--outputs", "0x80"});
  support::TempDir dir;
  dir.Write("users", UserLine("lab", "lab-secret"));
  HttpBridge bridge(
      HttpConfigText("users_file=" + dir.Path("users") + "\n", {{"rack1", sim.port(), ""}}));
  const std::string url = "http://lab:lab-secret@127.0.0.1:" + std::to_string(bridge.Port()) +
                          "/controllers/rack1/relay/{index}/value";

  testsupport::ProcessSetup setup;
  // Debian's own interpreter: another python3 first on PATH does not see Debian's modules.
  setup.argv = {"/usr/bin/python3", LABGRID_SCRIPT, url, "3", "0.1"};
  setup.closedStdin = true;
  setup.unsetEnv = {"RELAYCTL_HOST", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
  setup.env = {{"NO_PROXY", "127.0.0.1"}};
  const testsupport::RunResult run = testsupport::Run(setup, std::chrono::seconds(60));
  ASSERT_EQ(run.exitCode, 0) << run.err << bridge.Process().Log();
  // get, on, off, cycle: each read back through labgrid.
  EXPECT_EQ(run.out, "0 1 0 1\n");
  // Relay 3 went on, off, off (the cycle's) and on, relay 8 kept throughout.
  std::vector<std::string> writes;
  for (const std::string& request : sim.Requests()) {
    if (request.rfind("VEDOVIZ1", 0) == 0) writes.push_back(request);
  }
  EXPECT_EQ(writes,
            (std::vector<std::string>{"VEDOVIZ1132", "VEDOVIZ1128", "VEDOVIZ1128", "VEDOVIZ1132"}));
}

}  // namespace
}  // namespace bridgetest
