// relaysim started by a service manager or a detached shell, with standard input and
// output closed: it must keep serving until it is told to stop.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "device/UdpLink.h"
#include "device/VORuzovU.h"
#include "support/Process.h"

extern char** environ;

namespace {

// The port cannot be read from a closed standard output: a fixed one on an address no
// other test uses.
const std::string kAddress = "127.0.77.1";
constexpr std::uint16_t kPort = 7070;

bool Answers(int waitMs) {
  device::UdpLink link;
  std::uint8_t value = 0;
  return device::GetOutputStatus(link, kAddress, kPort, value, waitMs) && value == 0x21;
}

TEST(RelaysimClosedStdio, KeepsServingWithStandardInputAndOutputClosed) {
  std::vector<std::string> args = {testsupport::RelaysimPath(), "--bind",    kAddress, "--port",
                                   std::to_string(kPort),       "--outputs", "0x21",   "--quiet"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, 0);
  posix_spawn_file_actions_addclose(&actions, 1);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Up once it answers; a short retry covers its start.
  bool up = false;
  for (int i = 0; i < 50 && !up; ++i) up = Answers(100);
  int status = 0;
  EXPECT_TRUE(up) << "relaysim never answered";
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "relaysim ended on its own";
  EXPECT_TRUE(Answers(1000)) << "still serving";
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "relaysim ended on its own";

  ::kill(pid, SIGTERM);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a stop request ends it cleanly";
}

}  // namespace
