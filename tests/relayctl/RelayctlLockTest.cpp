// relayctl's lock and cycle's signals, with real processes, files and signals: callers of
// different users and environments meet at one lock; a link or a non-regular lock file,
// an unsafe or read-only lock folder are refused with a clear message and nothing is
// written; a cycle interrupted by a signal still ends with its channels on, a second
// signal stops it at once, and other callers switch during its delay.
//
// Every wait is on an event (a datagram the simulator logged, a line of the program's
// output), bounded.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

const std::string kDefaultFolder = "/run/lock";

std::string Port(const SimProcess& sim) {
  return std::to_string(sim.port());
}

bool Root() {
  return ::geteuid() == 0;
}

std::string LockName(const SimProcess& sim) {
  return "relayctl-127.0.0.1-" + Port(sim) + ".lock";
}

// A lock folder as the system's: sticky and open to all (owned by the test's user).
std::string StickyFolder(const support::TempDir& dir, const std::string& name = "locks") {
  ::chmod(dir.Path().c_str(), 0755);  // others (nobody) may pass through
  const std::string path = dir.Path(name);
  ::mkdir(path.c_str(), 0700);
  ::chmod(path.c_str(), 01777);
  return path;
}

// No controllers file and no default host of the test's user.
ProcessSetup Plain(const support::TempDir& dir) {
  ProcessSetup setup;
  setup.env["XDG_CONFIG_HOME"] = dir.Path("no-config");
  setup.unsetEnv = {"RELAYCTL_HOST", "RELAYCTL_PORT"};
  return setup;
}

// Writes the simulator has logged so far.
std::size_t Writes(const SimProcess& sim) {
  const std::vector<std::string> requests = sim.Requests();
  return static_cast<std::size_t>(
      std::count_if(requests.begin(), requests.end(),
                    [](const std::string& request) { return request.rfind("VEDOVIZ1", 0) == 0; }));
}

bool WaitForWrites(const SimProcess& sim, std::size_t count, std::chrono::milliseconds limit) {
  return sim.WaitForLog([&] { return Writes(sim) >= count; }, limit);
}

// The machine-wide folder, when this machine has one every test caller can use; else the
// cycle tests use a folder of their own (their subject is the cycle, not the place).
bool DefaultFolderUsable() {
  struct stat st {};
  return ::stat(kDefaultFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 &&
         (st.st_mode & S_ISVTX) != 0 && ::access(kDefaultFolder.c_str(), W_OK) == 0;
}

// Removes the lock file a test left in the machine-wide folder (one per simulator port).
struct DefaultLockCleanup {
  std::string path;
  ~DefaultLockCleanup() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

std::vector<std::string> LockArgs(const support::TempDir& dir, DefaultLockCleanup& cleanup,
                                  const SimProcess& sim) {
  if (DefaultFolderUsable()) {
    cleanup.path = kDefaultFolder + "/" + LockName(sim);
    return {};
  }
  return {"--lock-dir", StickyFolder(dir)};
}

// Four callers at once, each switching its own channel on, in worlds as different as a
// cron job, a login shell, a unit with its own /tmp and another user: none loses an
// update, in every round.
void FourCallersMeet(const SimProcess& sim, const support::TempDir& dir,
                     const std::vector<std::string>& lockArgs, const std::string& label) {
  ::chmod(dir.Path().c_str(), 0755);
  for (int caller = 1; caller <= 4; ++caller) {
    const std::string home = dir.Path("caller" + std::to_string(caller));
    ::mkdir(home.c_str(), 0777);
    ::chmod(home.c_str(), 0777);
    for (const char* sub : {"/run", "/tmp", "/home"}) {
      ::mkdir((home + sub).c_str(), 0777);
      ::chmod((home + sub).c_str(), 0777);
    }
  }
  for (int round = 0; round < 5; ++round) {
    std::vector<std::string> reset = {"-H", "127.0.0.1", "-p", Port(sim), "-q", "set", "0"};
    reset.insert(reset.end(), lockArgs.begin(), lockArgs.end());
    ASSERT_EQ(Relayctl(reset, Plain(dir)).exitCode, 0) << label;
    std::vector<std::unique_ptr<Process>> callers;
    for (int caller = 1; caller <= 4; ++caller) {
      const std::string home = dir.Path("caller" + std::to_string(caller));
      ProcessSetup setup = Plain(dir);
      if (caller == 1) {
        // A cron job: no runtime directory, no TMPDIR.
        setup.unsetEnv.insert(setup.unsetEnv.end(), {"XDG_RUNTIME_DIR", "TMPDIR"});
        setup.env["HOME"] = home + "/home";
      } else {
        setup.env["XDG_RUNTIME_DIR"] = home + "/run";
        setup.env["TMPDIR"] = home + "/tmp";
        setup.env["HOME"] = home + "/home";
      }
      // Callers 2 and 4 are another user (when the test can be one).
      setup.unprivileged = caller % 2 == 0;
      setup.argv = {RelayctlPath(), "-H", "127.0.0.1", "-p", Port(sim), "-q"};
      setup.argv.insert(setup.argv.end(), lockArgs.begin(), lockArgs.end());
      setup.argv.insert(setup.argv.end(), {"on", std::to_string(caller)});
      callers.push_back(std::make_unique<Process>(setup));
    }
    for (std::size_t i = 0; i < callers.size(); ++i) {
      EXPECT_EQ(callers[i]->Wait(20000ms), 0)
          << label << " round " << round << " caller " << i + 1 << ": " << callers[i]->Stderr();
    }
    EXPECT_EQ(ReadOutputsDirectly(sim.port()), 0x0F) << label << " round " << round;
  }
}

TEST(RelayctlLock, CallersOfDifferentEnvironmentsAndUsersMeetAtTheMachineWideLock) {
  if (!DefaultFolderUsable()) {
    GTEST_SKIP() << kDefaultFolder << " is not a sticky folder of root this test can write";
  }
  // The reply delay widens the gap between each caller's read and its write: callers
  // locking apart overwrite each other's channel in most rounds.
  SimProcess sim({"--delay", "15"});
  support::TempDir dir;
  const DefaultLockCleanup cleanup{kDefaultFolder + "/" + LockName(sim)};
  FourCallersMeet(sim, dir, {}, kDefaultFolder);
  struct stat st {};
  ASSERT_EQ(::lstat(cleanup.path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(RelayctlLock, CallersOfDifferentEnvironmentsAndUsersMeetInTheGivenLockFolder) {
  SimProcess sim({"--delay", "15"});
  support::TempDir dir;
  FourCallersMeet(sim, dir, {"--lock-dir", StickyFolder(dir)}, "--lock-dir");
}

TEST(RelayctlLock, TheLockFileIsOpenToEveryUserWhateverTheCreatorsUmask) {
  SimProcess sim;
  support::TempDir dir;
  const std::string folder = StickyFolder(dir);
  ProcessSetup creator = Plain(dir);
  creator.argv = {"/bin/sh", "-c",
                  "umask 077 && exec " + RelayctlPath() + " -H 127.0.0.1 -p " + Port(sim) +
                      " --lock-dir " + folder + " -q on 1"};
  const RunResult first = testsupport::Run(creator);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  struct stat st {};
  ASSERT_EQ(::lstat((folder + "/" + LockName(sim)).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // Another user (when the test can be one) opens it read-only and locks it.
  ProcessSetup other = Plain(dir);
  other.unprivileged = true;
  const RunResult second =
      Relayctl({"-H", "127.0.0.1", "-p", Port(sim), "--lock-dir", folder, "-q", "on", "2"}, other);
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(ReadOutputsDirectly(sim.port()), 0x03);
}

TEST(RelayctlLock, AWaitingCallerNamesTheHolderAndGivesUpAtTheLockTimeout) {
  SimProcess sim;
  support::TempDir dir;
  const std::string folder = StickyFolder(dir);
  const std::string path = folder + "/" + LockName(sim);
  // The test holds the controller's lock itself, as another relayctl would.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ::fchmod(fd, 0644);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ProcessSetup other = Plain(dir);
  other.unprivileged = true;  // another user waits just the same
  const RunResult waiter = Relayctl({"-H", "127.0.0.1", "-p", Port(sim), "--lock-dir", folder,
                                     "--lock-timeout", "1.5", "--json", "on", "2"},
                                    other);
  ::close(fd);
  EXPECT_EQ(waiter.exitCode, 1);
  EXPECT_NE(waiter.err.find("waiting for another command switching 127.0.0.1:" + Port(sim) +
                            " (lock " + path),
            std::string::npos)
      << waiter.err;
  // /proc/locks names the holder on Linux.
  EXPECT_NE(waiter.err.find("held by pid " + std::to_string(::getpid())), std::string::npos)
      << waiter.err;
  if (Root()) {
    EXPECT_NE(waiter.err.find("of user root"), std::string::npos) << waiter.err;
  }
  EXPECT_NE(waiter.err.find("gave up after"), std::string::npos) << waiter.err;
  const auto record = ParseJson(waiter.out);
  ASSERT_TRUE(record) << waiter.out;
  EXPECT_EQ((*record)["ok"], false);
  EXPECT_EQ((*record)["error"], "lock");
  EXPECT_EQ(Writes(sim), 0u) << "nothing is written without the lock";
}

TEST(RelayctlLock, ALinkOrAnythingButARegularLockFileIsRefused) {
  struct Case {
    const char* kind;
    const char* message;
  };
  const Case cases[] = {
      {"link to a file", "is a symbolic link: refused"},
      {"dangling link", "is a symbolic link: refused"},
      {"fifo", "is a FIFO, not a regular file: refused"},
      {"directory", "is a directory, not a regular file: refused"},
  };
  for (const Case& c : cases) {
    SimProcess sim({"--outputs", "0x10"});
    support::TempDir dir;
    const std::string folder = StickyFolder(dir);
    const std::string path = folder + "/" + LockName(sim);
    const std::string victim = dir.Path("victim");
    const std::string kind = c.kind;
    if (kind == "link to a file") {
      dir.Write("victim", "keep");
      ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
    } else if (kind == "dangling link") {
      ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
    } else if (kind == "fifo") {
      ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
    } else {
      ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    }
    const RunResult run =
        Relayctl({"-H", "127.0.0.1", "-p", Port(sim), "--lock-dir", folder, "on", "1"}, Plain(dir));
    EXPECT_EQ(run.exitCode, 1) << kind << ": " << run.err;
    EXPECT_NE(run.err.find("the lock file " + path + " " + c.message), std::string::npos)
        << kind << ": " << run.err;
    EXPECT_EQ(Writes(sim), 0u) << kind << ": nothing is written without the lock";
    EXPECT_EQ(ReadOutputsDirectly(sim.port()), 0x10) << kind;
    if (kind == "link to a file") {
      EXPECT_EQ(dir.Read("victim"), "keep");
    }
    if (kind == "dangling link") {
      EXPECT_FALSE(dir.Exists("victim")) << "created through a link";
    }
  }
}

TEST(RelayctlLock, AReadOnlyOrUnsafeLockFolderIsReportedClearly) {
  struct Case {
    const char* kind;
    bool unprivileged;
    std::string message;
  };
  const std::string user = Root() ? "user nobody" : "user ";
  std::vector<Case> cases = {
      {"read-only", true, "is read-only for " + user},
      {"missing", false, "cannot open the lock folder"},
      {"writable by all, not sticky", false, "is writable by others without the sticky bit"},
  };
  if (Root()) cases.push_back({"owned by another user", false, "belongs to user nobody"});
  for (const Case& c : cases) {
    SimProcess sim({"--outputs", "0x10"});
    support::TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    const std::string kind = c.kind;
    const std::string folder = dir.Path("locks");
    if (kind == "read-only") {
      // Root's folder to another user (the test as root); the test's own read-only
      // folder to itself otherwise.
      ::mkdir(folder.c_str(), Root() ? 0755 : 0555);
    } else if (kind == "writable by all, not sticky") {
      ::mkdir(folder.c_str(), 0700);
      ::chmod(folder.c_str(), 0777);
    } else if (kind == "owned by another user") {
      ::mkdir(folder.c_str(), 0755);
      ASSERT_EQ(::chown(folder.c_str(), kNobodyUid, kNobodyUid), 0);
    }
    ProcessSetup setup = Plain(dir);
    setup.unprivileged = c.unprivileged;
    const RunResult run = Relayctl(
        {"-H", "127.0.0.1", "-p", Port(sim), "--lock-dir", folder, "--json", "on", "1"}, setup);
    EXPECT_EQ(run.exitCode, 1) << kind << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << kind << ": " << run.err;
    EXPECT_NE(run.err.find(folder), std::string::npos) << kind << ": " << run.err;
    const auto record = ParseJson(run.out);
    ASSERT_TRUE(record) << kind << ": " << run.out;
    EXPECT_EQ((*record)["error"], "lock") << kind;
    EXPECT_EQ(Writes(sim), 0u) << kind << ": nothing is written without the lock";
  }
}

// relayctl on the simulator's controller with the test's lock place, then the command.
ProcessSetup CycleSetup(const support::TempDir& dir, DefaultLockCleanup& cleanup,
                        const SimProcess& sim, const std::vector<std::string>& command) {
  ProcessSetup setup = Plain(dir);
  setup.argv = {RelayctlPath(), "-H", "127.0.0.1", "-p", Port(sim)};
  for (const std::string& arg : LockArgs(dir, cleanup, sim)) setup.argv.push_back(arg);
  setup.argv.insert(setup.argv.end(), command.begin(), command.end());
  return setup;
}

// A cycle of channels 1 and 3 over outputs 0x05: off to 0x00, then on to 0x05 again.
TEST(RelayctlLock, ACycleInterruptedByASignalStillEndsOnAndExitsWithIt) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SimProcess sim({"--outputs", "0x07"});
    support::TempDir dir;
    DefaultLockCleanup cleanup;
    Process cycle(CycleSetup(dir, cleanup, sim, {"cycle", "1,3", "--delay", "3"}));
    ASSERT_TRUE(WaitForWrites(sim, 1, 5000ms)) << signal << ": the off never came";
    cycle.Signal(signal);
    EXPECT_TRUE(cycle.WaitForStderr("finishing the cycle first", 2000ms))
        << signal << ": " << cycle.Stderr();
    EXPECT_EQ(cycle.Wait(10000ms), 128 + signal) << signal << ": " << cycle.Stderr();
    EXPECT_EQ(ReadOutputsDirectly(sim.port()), 0x07) << signal << ": the channels are on again";
    EXPECT_EQ(Writes(sim), 2u) << signal;
    EXPECT_NE(cycle.RestOfStdout().find("outputs 7 "), std::string::npos)
        << signal << ": " << cycle.RestOfStdout();
  }
}

TEST(RelayctlLock, ASecondSignalStopsTheCycleAtOnceNamingTheChannelsLeftOff) {
  SimProcess sim({"--outputs", "0x07"});
  support::TempDir dir;
  DefaultLockCleanup cleanup;
  Process cycle(CycleSetup(dir, cleanup, sim, {"--json", "cycle", "1,2", "--delay", "60"}));
  ASSERT_TRUE(WaitForWrites(sim, 1, 5000ms)) << "the off never came";
  cycle.Signal(SIGTERM);
  ASSERT_TRUE(cycle.WaitForStderr("finishing the cycle first", 2000ms)) << cycle.Stderr();
  // At once: long before the 60 s the delay still has to run.
  cycle.Signal(SIGINT);
  EXPECT_EQ(cycle.Wait(3000ms), 128 + SIGINT) << cycle.Stderr();
  EXPECT_NE(cycle.Stderr().find("127.0.0.1:" + Port(sim) +
                                ": stopped by a second signal: channels 1,2 left off"),
            std::string::npos)
      << cycle.Stderr();
  const auto record = ParseJson(cycle.RestOfStdout());
  ASSERT_TRUE(record) << cycle.RestOfStdout();
  EXPECT_EQ((*record)["ok"], false);
  EXPECT_EQ((*record)["error"], "interrupted");
  EXPECT_EQ(ReadOutputsDirectly(sim.port()), 0x04) << "left off, as said";
  EXPECT_EQ(Writes(sim), 1u);
}

TEST(RelayctlLock, AnotherCallerSwitchesDuringTheCyclesDelay) {
  SimProcess sim({"--outputs", "0x01"});
  support::TempDir dir;
  DefaultLockCleanup cleanup;
  const std::vector<std::string> lockArgs = LockArgs(dir, cleanup, sim);
  ProcessSetup setup = Plain(dir);
  setup.argv = {RelayctlPath(), "-H", "127.0.0.1", "-p", Port(sim)};
  setup.argv.insert(setup.argv.end(), lockArgs.begin(), lockArgs.end());
  setup.argv.insert(setup.argv.end(), {"cycle", "1", "--delay", "3"});
  Process cycle(setup);
  ASSERT_TRUE(WaitForWrites(sim, 1, 5000ms)) << "the off never came";
  // Not held across the delay: another caller gets the lock without waiting.
  std::vector<std::string> args = {"-H", "127.0.0.1", "-p", Port(sim), "--lock-timeout", "0"};
  args.insert(args.end(), lockArgs.begin(), lockArgs.end());
  args.insert(args.end(), {"on", "2"});
  const RunResult other = Relayctl(args, Plain(dir));
  EXPECT_EQ(other.exitCode, 0) << other.err;
  EXPECT_EQ(other.out, "outputs 2 1:off 2:on 3:off 4:off 5:off 6:off 7:off 8:off\n");
  // The cycle's on is a read-modify-write of its own: channel 2 stays on.
  EXPECT_EQ(cycle.Wait(10000ms), 0) << cycle.Stderr();
  EXPECT_EQ(ReadOutputsDirectly(sim.port()), 0x03);
  std::vector<std::string> writes;
  for (const std::string& request : sim.Requests()) {
    if (request.rfind("VEDOVIZ1", 0) == 0) writes.push_back(request);
  }
  EXPECT_EQ(writes, (std::vector<std::string>{"VEDOVIZ10", "VEDOVIZ12", "VEDOVIZ13"}))
      << "the cycle's off, the other caller's on 2 during the delay, the cycle's on";
}

}  // namespace

namespace {

TEST(RelayctlLock, ASignalWhileTheCycleWaitsForTheLockEndsItWithNothingSwitched) {
  SimProcess sim({"--outputs", "0x01"});
  support::TempDir dir;
  const std::string folder = StickyFolder(dir);
  const int fd =
      ::open((folder + "/" + LockName(sim)).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ProcessSetup setup = Plain(dir);
  setup.argv = {RelayctlPath(), "-H",     "127.0.0.1", "-p", Port(sim), "--lock-dir",
                folder,         "--json", "cycle",     "1",  "--delay", "1"};
  Process cycle(setup);
  ASSERT_TRUE(cycle.WaitForStderr("waiting for another command switching", 5000ms))
      << cycle.Stderr();
  cycle.Signal(SIGTERM);
  EXPECT_EQ(cycle.Wait(3000ms), 128 + SIGTERM) << cycle.Stderr();
  ::close(fd);
  EXPECT_NE(cycle.Stderr().find("stopped by SIGTERM before anything was switched"),
            std::string::npos)
      << cycle.Stderr();
  const auto record = ParseJson(cycle.RestOfStdout());
  ASSERT_TRUE(record) << cycle.RestOfStdout();
  EXPECT_EQ((*record)["error"], "interrupted");
  EXPECT_EQ(Writes(sim), 0u);
  EXPECT_EQ(ReadOutputsDirectly(sim.port()), 0x01);
}

}  // namespace
