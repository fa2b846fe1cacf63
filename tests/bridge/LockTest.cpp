// The bridge takes relayctl's machine-wide lock: a lock held in /run/lock by another
// process (here the test, as a relayctl would) holds the bridge's command back, whatever
// the bridge's environment, and the failure names the holder.

#include <unistd.h>

#include "BridgeFixture.h"

namespace bridgetest {
namespace {

class LockTest : public BridgeFixture {};

TEST_F(LockTest, ACommandWaitsForTheMachineWideLockAndNamesItsHolder) {
  if (!RunLockUsable())
    GTEST_SKIP() << "/run/lock is not a sticky folder of root this test can write";
  StartSims({{"--outputs", "0x01"}});
  StartBridge();
  std::string path;
  const int fd = HoldControllerLock(sims_[0]->port(), path);
  ASSERT_GE(fd, 0) << path;

  const std::size_t writes = Writes(1);
  probe_->Publish(Relay(1, 3) + "/set", "ON");
  ASSERT_TRUE(probe_->WaitForCount("relaypanel/rack1/status", 1)) << bridge_->Log();
  const std::string status = probe_->Last("relaypanel/rack1/status").value_or("");
  EXPECT_NE(status.find("another command is still switching 127.0.0.1:" +
                        std::to_string(sims_[0]->port()) + " (lock " + path),
            std::string::npos)
      << status;
  EXPECT_NE(status.find("held by pid " + std::to_string(::getpid())), std::string::npos) << status;
  EXPECT_EQ(Writes(1), writes) << "nothing is written without the lock";
  EXPECT_EQ(Outputs(1), 0x01);

  // Released: the next command goes through.
  ::close(fd);
  probe_->Publish(Relay(1, 3) + "/set", "ON");
  ASSERT_TRUE(probe_->WaitFor(Relay(1, 3), "ON")) << bridge_->Log();
  EXPECT_EQ(Outputs(1), 0x05);
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace bridgetest
