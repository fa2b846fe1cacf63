// relaysim flooded while every reply waits long: the waiting replies stay bounded and the
// requests beyond the bound are refused with a log line, not kept.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "device/UdpLink.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/UdpQueue.h"

namespace {

using namespace std::chrono_literals;

TEST(RelaysimDelayQueue, AFloodOfDelayedRepliesIsBounded) {
  support::TempDir dir;
  testsupport::ProcessSetup setup;
  // 9000-byte replies held for ten minutes: the byte bound (16 MiB) is reached after
  // about 1860 requests.
  setup.argv = {testsupport::RelaysimPath(), "--port", "0", "--delay", "600000", "--oversize"};
  setup.stderrFile = dir.Path() + "/relaysim.log";
  testsupport::Process sim(setup);
  const std::string line = sim.ReadLine(5000ms).value_or("");
  const std::string prefix = "relaysim listening on 127.0.0.1:";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  const auto port = static_cast<std::uint16_t>(std::stoi(line.substr(prefix.size())));

  device::UdpLink link;
  const std::string refused = "no reply: ";
  bool bounded = false;
  int sent = 0;
  // Loopback drops what the simulator cannot take in time: each hundred is taken in
  // before the next goes; send on until it says so.
  while (!bounded && sent < 40000) {
    for (int i = 0; i < 100; ++i, ++sent) link.Send("127.0.0.1", port, "VEDOVIZ2");
    ASSERT_TRUE(support::WaitUntilDrained(port, 5000ms)) << "the simulator stopped reading";
    if (sent % 1000 == 0) {
      const std::string log = dir.Read("relaysim.log");
      bounded = log.find(refused + "1864 replies already wait") != std::string::npos;
    }
  }
  EXPECT_TRUE(bounded) << "after " << sent << " requests";
  EXPECT_FALSE(link.Receive(0).has_value()) << "nothing is due for ten minutes";
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(5000ms), 0);
}

}  // namespace
