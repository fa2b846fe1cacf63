// In process: every job runs on the bridge's one loop and ends on its own time. A silent
// controller, or a command waiting for relayctl's lock, holds up nothing else; host names
// are looked up off the loop and their answers come back to it.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "InProcessBridge.h"

namespace bridgetest {
namespace {

class InProcessLoopTest : public InProcessBridge {};

TEST_F(InProcessLoopTest, ASilentControllerDoesNotHoldUpAnothersPoll) {
  // Longer than any wait of the test: the silent one's poll is still running at its end.
  replyTimeoutMs_ = 60000;
  Start({{}, {}});
  sims_[1]->Command("fault silent on");
  ASSERT_TRUE(Until([&] { return jobsDone_ >= 1; }));
  EXPECT_EQ(jobsDone_, 1u);
  ASSERT_TRUE(Connect());
  EXPECT_EQ(On(Availability(1)), Strings{"online"});
  EXPECT_TRUE(On(Availability(2)).empty());
}

TEST_F(InProcessLoopTest, AControllerGivenByHostNameIsLookedUpAndServed) {
  host_ = "localhost";
  Start({{"--outputs", "0x01"}});
  FirstPoll();
  ASSERT_TRUE(Connect());
  EXPECT_EQ(On(Availability(1)), Strings{"online"});
  EXPECT_EQ(On(Relay(1, 1)), Strings{"ON"});
  mqtt_.Take();
  ASSERT_TRUE(Command(1, 2, "ON"));
  ASSERT_TRUE(Until([&] { return !On(Relay(1, 2)).empty(); }));
  EXPECT_EQ(On(Relay(1, 2)), Strings{"ON"});
  EXPECT_EQ(Outputs(1), 0x03);
}

TEST_F(InProcessLoopTest, ACommandWaitingForTheLockHoldsUpNoOther) {
  struct stat folder {};
  if (::stat("/run/lock", &folder) != 0 || folder.st_uid != 0 || (folder.st_mode & S_ISVTX) == 0 ||
      ::access("/run/lock", W_OK) != 0) {
    GTEST_SKIP() << "/run/lock is not a sticky folder of root this test can write";
  }
  Start({{}, {}});
  FirstPoll();
  ASSERT_TRUE(Connect());
  mqtt_.Take();
  const std::string path =
      "/run/lock/relayctl-127.0.0.1-" + std::to_string(sims_[0]->port()) + ".lock";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

  ASSERT_TRUE(Command(1, 3, "ON"));
  ASSERT_TRUE(Command(2, 3, "ON"));
  ASSERT_TRUE(Until([&] { return !On(Relay(2, 3)).empty(); }));
  EXPECT_EQ(On(Relay(2, 3)), Strings{"ON"});
  EXPECT_TRUE(On(Relay(1, 3)).empty()) << "rack1 still waits for the lock";
  EXPECT_TRUE(On(Status(1)).empty());
  EXPECT_EQ(Writes(1), 0u);

  // Released within the bridge's bound: the waiting command goes through.
  ::close(fd);
  ASSERT_TRUE(Until([&] { return !On(Relay(1, 3)).empty(); }));
  EXPECT_EQ(On(Relay(1, 3)), Strings{"ON"});
  EXPECT_TRUE(On(Status(1)).empty());
  EXPECT_EQ(Outputs(1), 0x04);
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace bridgetest
