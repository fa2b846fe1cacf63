// The programs with a settings file that is not a plain writable file: a FIFO, a device, a
// file the user may not read or write, a file in a directory the user may not write. The
// window's start and close run in a child process (as "nobody" where a permission is the
// point); relayctl and relaypanel run as built.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "settings/IniDocument.h"
#include "settings/IniFileIO.h"
#include "support/Child.h"
#include "support/Process.h"
#include "support/RecordingPlatform.h"
#include "support/TempDir.h"

namespace {

using settings_test::InChild;
using namespace std::chrono_literals;

constexpr const char* kFile = "relaypanel.ini";
// Every key but UseExit: the start must write one.
const std::string kAlmostComplete =
    "[relaypanel]\r\nIPV4=127.0.0.1\r\nPort=80\r\nTimer=10\r\nUseOnOff=0\r\nExitSec=60\r\n\r\n";

// The command line run as "nobody" when the tests run as root.
std::vector<std::string> AsNobody(std::vector<std::string> argv) {
  if (::geteuid() != 0) return argv;
  std::vector<std::string> wrapped = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                      "--clear-groups"};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

// The window's start-up, first showing and (when asked) File > Exit in a child process:
// each message it showed, one a line, then "closed" or "open".
std::string RunWindow(bool unprivileged, bool close) {
  return InChild({.unprivileged = unprivileged}, [close] {
    support::RecordingPlatform platform;
    app::TForm1 form(platform);
    form.Create();
    form.Show();
    if (close) form.Deliver([&form] { form.Close(); });
    std::string report;
    for (const std::string& text : platform.MessageTexts()) report += text + "\n";
    return report + (form.Closed() ? "closed" : "open");
  });
}

std::string Shown(const std::string& message) {
  return app::TForm1::DisplayText(message) + "\n";
}

class SettingsFileObjects : public ::testing::Test {
 protected:
  // Others may enter the directory: the unprivileged child works in it.
  SettingsFileObjects() { std::filesystem::permissions(dir.Path(), std::filesystem::perms(0755)); }

  std::string FilePath() const { return dir.Path(kFile); }
  mode_t Type() const {
    struct stat st {};
    EXPECT_EQ(::stat(FilePath().c_str(), &st), 0);
    return st.st_mode & S_IFMT;
  }

  support::TempDir dir{support::TempDir::kEnter};
};

TEST_F(SettingsFileObjects, FifoIsReportedAndTheWindowOpensAllTheSame) {
  ASSERT_EQ(::mkfifo(kFile, 0666), 0);
  const std::string report = RunWindow(false, false);
  const std::string openError =
      Shown(settings::OpenErrorMessage(kFile, settings::kNotRegularFileReason));
  EXPECT_EQ(report.rfind(openError, 0), 0u) << report;
  EXPECT_EQ(report.substr(report.size() - 4), "open") << report;
  EXPECT_EQ(Type(), S_IFIFO);
}

TEST_F(SettingsFileObjects, DeviceLinkedAsTheSettingsFileStaysADevice) {
  if (::mknod("device", S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
    ASSERT_NE(::geteuid(), 0u) << std::strerror(errno);
    GTEST_SKIP() << "devices cannot be made without privilege";
  }
  ASSERT_EQ(::symlink("device", kFile), 0);
  const std::string report = RunWindow(false, true);
  EXPECT_EQ(
      report.rfind(Shown(settings::OpenErrorMessage(kFile, settings::kNotRegularFileReason)), 0),
      0u)
      << report;
  EXPECT_EQ(Type(), S_IFCHR);
  EXPECT_EQ(dir.Read("device"), "");
}

TEST_F(SettingsFileObjects, ReadOnlyFileIsNamedAndStaysByteIdentical) {
  dir.Write(kFile, kAlmostComplete);
  ASSERT_EQ(::chmod(kFile, 0444), 0);
  // The directory would let a rename replace it: only the file's own mode refuses.
  std::filesystem::permissions(dir.Path(), std::filesystem::perms(0777));
  const std::string report = RunWindow(true, false);
  EXPECT_EQ(report.rfind(Shown(settings::CreateErrorMessage(kFile, std::strerror(EACCES))), 0), 0u)
      << report;
  EXPECT_EQ(dir.Read(kFile), kAlmostComplete);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// All six main keys and the thirty-two preset keys.
void ExpectAllKeys(const std::string& bytes) {
  const settings::IniDocument doc = settings::IniDocument::Parse(bytes);
  for (const char* key : {"IPV4", "Port", "Timer", "UseOnOff", "ExitSec", "UseExit"}) {
    EXPECT_TRUE(doc.ValueExists("relaypanel", key)) << key << " in\n" << bytes;
  }
  for (const char* prefix : {"S_CBx_", "S_ChB_", "E_CBx_", "E_ChB_"}) {
    for (int i = 1; i <= 8; ++i) {
      const std::string key = prefix + std::to_string(i);
      EXPECT_TRUE(doc.ValueExists("ON/OFF", key)) << key << " in\n" << bytes;
    }
  }
}

TEST_F(SettingsFileObjects, WritableFileInReadOnlyDirectoryIsSavedAndTheWindowCloses) {
  dir.Write(kFile, "[relaypanel]\r\nIPV4=127.0.0.1\r\n");
  ASSERT_EQ(::chmod(kFile, 0666), 0);
  std::filesystem::permissions(dir.Path(), std::filesystem::perms(0555));
  EXPECT_EQ(RunWindow(true, true), "closed");
  ExpectAllKeys(dir.Read(kFile));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
  std::filesystem::permissions(dir.Path(), std::filesystem::perms(0755));
}

TEST_F(SettingsFileObjects, RelayctlWithoutHostFailsAtOnceNamingTheFileAndTheReason) {
  struct Case {
    const char* what;
    std::function<void()> make;
    bool unprivileged;
    std::string reason;
  };
  const Case cases[] = {
      {"FIFO", [] { ASSERT_EQ(::mkfifo(kFile, 0666), 0); }, false, settings::kNotRegularFileReason},
      // As root, a zero device of the test's own, so that a save gone wrong can never
      // replace the system's /dev/zero; others cannot write there anyway.
      {"endless source",
       [] {
         const char* target = "/dev/zero";
         if (::geteuid() == 0) {
           ASSERT_EQ(::mknod("zero", S_IFCHR | 0666, ::makedev(1, 5)), 0);
           target = "zero";
         }
         ASSERT_EQ(::symlink(target, kFile), 0);
       },
       false, settings::kNotRegularFileReason},
      {"unreadable",
       [this] {
         dir.Write(kFile, kAlmostComplete);
         ASSERT_EQ(::chmod(kFile, 0), 0);
       },
       true, std::strerror(EACCES)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir.Path(kFile));
    c.make();
    testsupport::ProcessSetup setup;
    setup.argv = {testsupport::RelayctlPath(), "status"};
    if (c.unprivileged) setup.argv = AsNobody(setup.argv);
    setup.cwd = dir.Path();
    // No controllers file of the test user's own (HOME may be out of nobody's reach).
    setup.env["XDG_CONFIG_HOME"] = dir.Path("config");
    const testsupport::RunResult run = testsupport::Run(setup, 5s);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("cannot read " + FilePath() + ": " + c.reason + "; give -H HOST"),
              std::string::npos)
        << run.err;
    EXPECT_LT(run.elapsed, 2000ms);
  }
}

#ifdef RELAYPANEL_PROGRAM

// The window program itself never opens a FIFO of its settings file's name (a reader
// blocked in that open would let a writer open the FIFO), and SIGTERM ends it.
TEST_F(SettingsFileObjects, WindowProgramNeverOpensAFifo) {
  ASSERT_EQ(::mkfifo(kFile, 0666), 0);
  testsupport::ProcessSetup setup;
  setup.argv = {RELAYPANEL_PROGRAM};
  setup.cwd = dir.Path();
  setup.env["QT_QPA_PLATFORM"] = "offscreen";
  testsupport::Process program(setup);
  // Past its start-up, so past the settings file, and still running (its error box is up).
  ASSERT_TRUE(program.WaitUntilIdle(20s)) << program.Stderr();
  const int writer = ::open(kFile, O_WRONLY | O_NONBLOCK);
  EXPECT_LT(writer, 0) << "the program holds the FIFO open for reading";
  EXPECT_EQ(errno, ENXIO);
  if (writer >= 0) ::close(writer);
  // And the system can end it: the final save's error goes to stderr, not to a box.
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(10s), 0);
}

// File > Exit, as the auto-exit runs it, with a writable file in a read-only directory,
// run as "nobody": the program ends by itself and every key is in the file.
TEST_F(SettingsFileObjects, WindowProgramSavesInPlaceAndExits) {
  dir.Write(kFile, "[relaypanel]\r\nIPV4=127.0.0.1\r\nExitSec=1\r\nUseExit=1\r\n");
  ASSERT_EQ(::chmod(kFile, 0666), 0);
  std::filesystem::permissions(dir.Path(), std::filesystem::perms(0555));
  testsupport::ProcessSetup setup;
  setup.argv = AsNobody({RELAYPANEL_PROGRAM});
  setup.cwd = dir.Path();
  setup.env["QT_QPA_PLATFORM"] = "offscreen";
  setup.unsetEnv.push_back("XDG_RUNTIME_DIR");
  const testsupport::RunResult run = testsupport::Run(setup, 30s);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ExpectAllKeys(dir.Read(kFile));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
  std::filesystem::permissions(dir.Path(), std::filesystem::perms(0755));
}

// A start and File > Exit (the auto-exit) with a settings file that already holds what the
// program writes: the file is not rewritten at all (same inode, same change time), so the
// close costs no sync.
TEST_F(SettingsFileObjects, WindowProgramLeavesAnUnchangedFileUntouched) {
  dir.Write(kFile, "[relaypanel]\r\nIPV4=127.0.0.1\r\nExitSec=1\r\nUseExit=1\r\n");
  testsupport::ProcessSetup setup;
  setup.argv = {RELAYPANEL_PROGRAM};
  setup.cwd = dir.Path();
  setup.env["QT_QPA_PLATFORM"] = "offscreen";
  // The first run adds the keys it reads; the second finds them all.
  testsupport::RunResult run = testsupport::Run(setup, 30s);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string bytes = dir.Read(kFile);
  ExpectAllKeys(bytes);
  struct stat before {};
  ASSERT_EQ(::stat(kFile, &before), 0);
  run = testsupport::Run(setup, 30s);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  struct stat after {};
  ASSERT_EQ(::stat(kFile, &after), 0);
  EXPECT_EQ(dir.Read(kFile), bytes);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
}

#endif  // RELAYPANEL_PROGRAM

}  // namespace
