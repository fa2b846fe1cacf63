// What the settings file's name can point to: a FIFO, a device, an endless source, links,
// files with their own owner, mode and permission, leftovers of killed saves. Each with the
// real file system object in a fresh directory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "ErrorOf.h"
#include "settings/IniFileIO.h"
#include "settings/IniU.h"
#include "settings/SaveTempName.h"
#include "support/Child.h"
#include "support/Mounts.h"
#include "support/TempDirTest.h"

namespace {

using namespace settings;
using settings_test::ErrorOf;
using settings_test::InChild;
using settings_test::InOrder;
using settings_test::kNobody;
using support::ReadBytes;
using support::WriteBytes;

const std::string kFile = "relaypanel.ini";
const std::string kOld = "[s]\r\nk=1\r\n\r\n";
const std::string kNew = "[s]\r\nk=2\r\n\r\n";

struct stat Lstat(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path << ": " << std::strerror(errno);
  return st;
}

class FileObjectsTest : public support::TempDirTest {
 protected:
  // The names in the directory other than these, to catch temporary files left behind.
  std::vector<std::string> Others(const std::vector<std::string>& expected) const {
    std::vector<std::string> others;
    for (const std::string& name : Entries()) {
      if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
        others.push_back(name);
      }
    }
    return others;
  }

  static bool HasTemporaryFiles(const std::string& directory) {
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      if (entry.path().filename().string().rfind('.', 0) == 0) return true;
    }
    return false;
  }

  // A character device like /dev/null, made here; false where devices cannot be made.
  bool MakeNullDevice(const std::string& name) {
    return ::mknod(name.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
  }
};

// Every operation on a name that is not a regular file fails at once with the open error
// (in a child with a time limit: a blocking open fails the test instead of hanging it),
// and the object is still what it was.
TEST_F(FileObjectsTest, NonRegularFilesAreOpenErrorsAndStayAsTheyAre) {
  struct Case {
    const char* what;
    std::function<bool()> make;  // false: cannot be made here
    mode_t type;
  };
  const Case cases[] = {
      {"FIFO", [] { return ::mkfifo(kFile.c_str(), 0666) == 0; }, S_IFIFO},
      {"link to a FIFO",
       [] { return ::mkfifo("fifo", 0666) == 0 && ::symlink("fifo", kFile.c_str()) == 0; },
       S_IFIFO},
      {"device", [this] { return MakeNullDevice(kFile); }, S_IFCHR},
      {"link to a device",
       [this] { return MakeNullDevice("null") && ::symlink("null", kFile.c_str()) == 0; }, S_IFCHR},
      // A zero device of the test's own: a save that went wrong must never reach the
      // system's /dev/zero.
      {"link to an endless source",
       [] {
         return ::mknod("zero", S_IFCHR | 0666, ::makedev(1, 5)) == 0 &&
                ::symlink("zero", kFile.c_str()) == 0;
       },
       S_IFCHR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : Entries()) ASSERT_EQ(::unlink(name.c_str()), 0);
    if (!c.make()) {
      ASSERT_NE(::geteuid(), 0u) << "cannot make the " << c.what;
      continue;  // devices need privilege
    }
    const std::string expected = OpenErrorMessage(kFile, kNotRegularFileReason);
    const std::string errors = InChild({.seconds = 5}, [] {
      return InOrder({
          [] { return ErrorOf([] { IniCreate(kFile); }); },
          [] { return ErrorOf([] { IniValueExists(kFile, "s", "k"); }); },
          [] { return ErrorOf([] { IniReadString(kFile, "s", "k", "d"); }); },
          [] { return ErrorOf([] { IniWriteInteger(kFile, "s", "k", 1); }); },
      });
    });
    EXPECT_EQ(errors, expected + "\n" + expected + "\n" + expected + "\n" + expected + "\n");
    struct stat st {};
    ASSERT_EQ(::stat(kFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    // A save that gets there all the same never replaces it.
    EXPECT_EQ(ErrorOf([] { SaveFileBytes(kFile, kNew); }),
              CreateErrorMessage(kFile, kNotRegularFileReason));
    ASSERT_EQ(::stat(kFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    EXPECT_TRUE(Others({kFile, "fifo", "null", "zero"}).empty());
  }
}

TEST_F(FileObjectsTest, FileLargerThanTheBoundIsAnOpenError) {
  // Sparse: no disk space taken.
  WriteBytes(kFile, kOld);
  ASSERT_EQ(::truncate(kFile.c_str(), static_cast<off_t>(kMaxFileBytes) + 1), 0);
  const std::string expected = OpenErrorMessage(kFile, std::strerror(EFBIG));
  EXPECT_EQ(ErrorOf([] { IniReadString(kFile, "s", "k", "d"); }), expected);
  EXPECT_EQ(ErrorOf([] { IniWriteString(kFile, "s", "k", "2"); }), expected);
  EXPECT_EQ(Lstat(kFile).st_size, static_cast<off_t>(kMaxFileBytes) + 1);
  // Up to the bound, the file is read: everything after the first NUL is ignored.
  ASSERT_EQ(::truncate(kFile.c_str(), static_cast<off_t>(kMaxFileBytes)), 0);
  EXPECT_EQ(IniReadString(kFile, "s", "k", "d"), "1");
}

TEST_F(FileObjectsTest, ReadOnlyFileIsNeverRewritten) {
  // The directory lets anyone replace the file: only the file's own mode forbids it.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  WriteBytes(kFile, kOld);
  ASSERT_EQ(::chmod(kFile.c_str(), 0444), 0);
  const ino_t inode = Lstat(kFile).st_ino;
  const std::string expected = CreateErrorMessage(kFile, std::strerror(EACCES));
  EXPECT_EQ(InChild({.unprivileged = true},
                    [] {
                      return InOrder({
                          [] { return ErrorOf([] { IniWriteString(kFile, "s", "k", "2"); }); },
                          [] { return ErrorOf([] { IniReadInteger(kFile, "s", "absent", 5); }); },
                          [] { return IniReadString(kFile, "s", "k", "d"); },
                          // The same bytes again: nothing to write, refused all the same.
                          [] { return ErrorOf([] { IniWriteString(kFile, "s", "k", "1"); }); },
                      });
                    }),
            expected + "\n" + expected + "\n1\n" + expected + "\n");
  EXPECT_EQ(ReadBytes(kFile), kOld);
  EXPECT_EQ(Lstat(kFile).st_ino, inode);
  EXPECT_EQ(Lstat(kFile).st_mode & 07777, 0444u);
  EXPECT_TRUE(Others({kFile}).empty());
}

TEST_F(FileObjectsTest, WritableFileInReadOnlyDirectoryIsWrittenInPlace) {
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir("ro", 0755), 0);
  WriteBytes("ro/" + kFile, kOld);
  ASSERT_EQ(::chmod(("ro/" + kFile).c_str(), 0666), 0);
  ASSERT_EQ(::chmod("ro", 0555), 0);
  const ino_t inode = Lstat("ro/" + kFile).st_ino;
  EXPECT_EQ(
      InChild({.unprivileged = true},
              [] {
                if (::chdir("ro") != 0) return std::string("? chdir");
                // Shorter, then longer than the old content.
                return InOrder({
                    [] { return ErrorOf([] { IniWriteString(kFile, "s", "k", ""); }); },
                    [] {
                      return ErrorOf(
                          [] { IniWriteString(kFile, "s", "k", std::string(5000, 'v')); });
                    },
                    [] { return ErrorOf([] { IniReadString(kFile, "m", "IPV4", "127.0.0.1"); }); },
                    [] { return ErrorOf([] { IniWriteString(kFile, "s", "k", "2"); }); },
                });
              }),
      "\n\n\n\n");
  EXPECT_EQ(ReadBytes("ro/" + kFile), kNew + "[m]\r\nIPV4=127.0.0.1\r\n\r\n");
  EXPECT_EQ(Lstat("ro/" + kFile).st_ino, inode);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("ro"), {}), 1);
}

// A write with nothing to change still fails wherever the save would have failed before
// writing, with the save's own error, and passes wherever the save would pass; either way
// the file stays exactly as it was and nothing is left beside it.
TEST_F(FileObjectsTest, UnchangedWriteFailsWhereTheSaveWould) {
  struct Case {
    const char* what;
    mode_t fileMode;
    mode_t dirMode;
    bool unprivileged;
    bool readOnlyMount;
    int error;  // 0: no error
  };
  const Case cases[] = {
      {"link to a file only root may write", 0444, 0777, true, false, EACCES},
      {"file on a read-only file system", 0666, 0777, false, true, EROFS},
      {"writable file in a read-only folder", 0666, 0555, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    for (const std::string& name : Entries()) ASSERT_EQ(::unlink(name.c_str()), 0);
    WriteBytes("real.ini", kOld);
    ASSERT_EQ(::symlink("real.ini", kFile.c_str()), 0);
    ASSERT_EQ(::chmod("real.ini", c.fileMode), 0);
    ASSERT_EQ(::chmod(dir.Path().c_str(), c.dirMode), 0);
    const struct stat before = Lstat("real.ini");
    const std::string folder = dir.Path();
    const std::string errors = InChild({.unprivileged = c.unprivileged}, [&] {
      std::string why;
      if (c.readOnlyMount &&
          !(support::EnterPrivateMounts(&why) && support::MountReadOnly(folder, &why))) {
        return "? " + why;
      }
      // The current directory still names the folder under the mount: enter the mount.
      if (c.readOnlyMount && ::chdir(folder.c_str()) != 0) return std::string("? chdir");
      return InOrder({
          [] { return ErrorOf([] { IniWriteString(kFile, "s", "k", "1"); }); },
          [] { return ErrorOf([] { IniWriteBool(kFile, "s", "k", true); }); },
      });
    });
    const std::string expected =
        c.error == 0 ? "" : CreateErrorMessage(kFile, std::strerror(c.error));
    EXPECT_EQ(errors, expected + "\n" + expected + "\n");
    const struct stat after = Lstat("real.ini");
    EXPECT_EQ(ReadBytes("real.ini"), kOld);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"real.ini", kFile}));
  }
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
}

TEST_F(FileObjectsTest, SaveKeepsOwnerAndMode) {
  WriteBytes(kFile, kOld);
  // Another owner than the saving process: only root can give a file away.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(kFile.c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(::chmod(kFile.c_str(), 0640), 0);
  const struct stat before = Lstat(kFile);
  IniWriteString(kFile, "s", "k", "2");
  const struct stat after = Lstat(kFile);
  EXPECT_EQ(ReadBytes(kFile), kNew);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  // Still the crash-safe save: a new file renamed over the old one.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_TRUE(Others({kFile}).empty());
}

TEST_F(FileObjectsTest, HardLinkedFileIsWrittenInPlace) {
  WriteBytes(kFile, kOld);
  ASSERT_EQ(::link(kFile.c_str(), "other-name.ini"), 0);
  IniWriteString(kFile, "s", "k", "2");
  EXPECT_EQ(ReadBytes(kFile), kNew);
  EXPECT_EQ(ReadBytes("other-name.ini"), kNew);
  EXPECT_EQ(Lstat(kFile).st_ino, Lstat("other-name.ini").st_ino);
  EXPECT_EQ(Lstat(kFile).st_nlink, 2u);
  EXPECT_TRUE(Others({kFile, "other-name.ini"}).empty());
}

TEST_F(FileObjectsTest, SaveWritesThroughSymbolicLinks) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name, target
    std::string file;                                        // where the content lives
    bool exists;
  };
  const Case cases[] = {
      {"link to a file", {{kFile, "real.ini"}}, "real.ini", true},
      {"dangling link", {{kFile, "real.ini"}}, "real.ini", false},
      {"chain into a subdirectory",
       {{kFile, "sub/middle"}, {"sub/middle", "real.ini"}},
       "sub/real.ini",
       false},
      {"absolute link", {{kFile, "ABS/sub/real.ini"}}, "sub/real.ini", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : Entries()) std::filesystem::remove_all(name);
    ASSERT_EQ(::mkdir("sub", 0755), 0);
    for (const auto& [name, target] : c.links) {
      std::string to = target;
      if (to.rfind("ABS/", 0) == 0) to = Path(to.substr(4));
      ASSERT_EQ(::symlink(to.c_str(), name.c_str()), 0);
    }
    if (c.exists) WriteBytes(c.file, kOld);
    IniWriteString(kFile, "s", "k", "2");
    EXPECT_EQ(ReadBytes(c.file), c.exists ? kNew : "[s]\r\nk=2\r\n\r\n");
    for (const auto& link : c.links) EXPECT_TRUE(S_ISLNK(Lstat(link.first).st_mode));
    EXPECT_EQ(IniReadString(kFile, "s", "k", "d"), "2");
    EXPECT_FALSE(HasTemporaryFiles(".") || HasTemporaryFiles("sub"));
  }
}

TEST_F(FileObjectsTest, CreateMakesTheTargetOfADanglingLink) {
  ASSERT_EQ(::symlink("real.ini", kFile.c_str()), 0);
  EXPECT_TRUE(IniCreate(kFile));
  EXPECT_TRUE(S_ISLNK(Lstat(kFile).st_mode));
  EXPECT_TRUE(S_ISREG(Lstat("real.ini").st_mode));
  EXPECT_EQ(ReadBytes("real.ini"), "");
}

TEST_F(FileObjectsTest, SymbolicLinkLoopIsAnError) {
  ASSERT_EQ(::symlink("b", kFile.c_str()), 0);
  ASSERT_EQ(::symlink(kFile.c_str(), "b"), 0);
  EXPECT_EQ(ErrorOf([] { IniReadString(kFile, "s", "k", "d"); }),
            OpenErrorMessage(kFile, std::strerror(ELOOP)));
  EXPECT_EQ(ErrorOf([] { SaveFileBytes(kFile, kNew); }),
            CreateErrorMessage(kFile, std::strerror(ELOOP)));
  EXPECT_TRUE(Others({kFile, "b"}).empty());
}

// A process id that no process has now: a child that has ended and been reaped.
pid_t DeadPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST_F(FileObjectsTest, TemporaryFilesOfDeadProcessesAreRemoved) {
  WriteBytes(kFile, kOld);
  const std::string dead = SaveTempName(kFile, DeadPid());
  const std::string deadToo = SaveTempName(kFile, DeadPid());
  // A save in progress in a live process, and names that only look alike.
  const std::string live = SaveTempName(kFile, ::getppid());
  const std::string other = SaveTempName("other.ini", DeadPid());
  const std::string unlike = "." + kFile + ".tmp.abcdef";
  for (const std::string& name : {dead, deadToo, live, other, unlike}) WriteBytes(name, "x");
  IniWriteString(kFile, "s", "k", "2");
  EXPECT_EQ(ReadBytes(kFile), kNew);
  std::vector<std::string> expected{kFile, live, other, unlike};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(), expected);
}

TEST_F(FileObjectsTest, TemporaryFileNamesTellTheirProcess) {
  const std::string name = SaveTempName(kFile, 4242);
  EXPECT_EQ(name.rfind("." + kFile + ".tmp.4242.", 0), 0u) << name;
  EXPECT_EQ(SaveTempOwner(kFile, name), 4242);
  EXPECT_EQ(SaveTempOwner("relaypanel.in", name), std::nullopt);
  for (const std::string& unlike :
       {kFile, "." + kFile + ".tmp.", "." + kFile + ".tmp.12", "." + kFile + ".tmp.12.",
        "." + kFile + ".tmp.x12.ab", "." + kFile + ".tmp.0.ab", "." + kFile + ".tmp.-3.ab",
        "." + kFile + ".tmp.99999999999999999999.ab"}) {
    EXPECT_EQ(SaveTempOwner(kFile, unlike), std::nullopt) << unlike;
  }
}

TEST_F(FileObjectsTest, SaveOfUnchangedBytesLeavesTheFileUntouched) {
  WriteBytes(kFile, kOld);
  const struct stat before = Lstat(kFile);
  EXPECT_TRUE(IniWriteString(kFile, "S", "K", "1"));  // replaces k=1 with K=1: a change
  EXPECT_EQ(ReadBytes(kFile), "[s]\r\nK=1\r\n\r\n");
  const struct stat changed = Lstat(kFile);
  EXPECT_NE(changed.st_ino, before.st_ino);
  // Now every write of the same value yields the same bytes: no rewrite at all.
  EXPECT_TRUE(IniWriteString(kFile, "s", "K", "1"));
  EXPECT_TRUE(IniWriteInteger(kFile, "s", "K", 1));
  EXPECT_TRUE(IniWriteBool(kFile, "s", "K", true));
  const struct stat after = Lstat(kFile);
  EXPECT_EQ(after.st_ino, changed.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, changed.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, changed.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ctim.tv_nsec, changed.st_ctim.tv_nsec);
  // A file whose bytes are not exactly the written form is rewritten, even when the
  // values read the same.
  WriteBytes(kFile, "[s]\nK=1\n");
  const ino_t handWritten = Lstat(kFile).st_ino;
  IniWriteString(kFile, "s", "K", "1");
  EXPECT_EQ(ReadBytes(kFile), "[s]\r\nK=1\r\n\r\n");
  EXPECT_NE(Lstat(kFile).st_ino, handWritten);
}

}  // namespace
