// Failed accesses: the messages the user sees, and a failed save leaving the old file whole.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>

#include "ErrorOf.h"
#include "settings/IniFileIO.h"
#include "settings/IniU.h"
#include "support/Child.h"
#include "support/TempDirTest.h"

namespace {

using namespace settings;
using settings_test::ErrorOf;
using settings_test::InChild;
using settings_test::InOrder;
using support::ReadBytes;
using support::WriteBytes;

const std::string kFile = "relaypanel.ini";

std::string OpenFailure(const std::string& fullPath, int error) {
  return "ファイル \"" + fullPath + "\". " + std::strerror(error) + " は開けません";
}

std::string CreateFailure(const std::string& fullPath, int error) {
  return "ファイル \"" + fullPath + "\". " + std::strerror(error) + " を作成できません";
}

const char kWriteFailure[] = "ストリームへの書き込みエラー";

class IniErrorTest : public support::TempDirTest {};

TEST_F(IniErrorTest, MessagesAreTheUsersTexts) {
  // Byte for byte, quotes and spaces included; a relative name is shown with its full path.
  EXPECT_EQ(OpenErrorMessage("/d/a.ini", "Permission denied"),
            "ファイル \"/d/a.ini\". Permission denied は開けません");
  EXPECT_EQ(CreateErrorMessage("/d/a.ini", "Read-only file system"),
            "ファイル \"/d/a.ini\". Read-only file system を作成できません");
  EXPECT_EQ(WriteErrorMessage(), "ストリームへの書き込みエラー");
  EXPECT_EQ(OpenErrorMessage("a.ini", "r"), "ファイル \"" + Path("a.ini") + "\". r は開けません");
  EXPECT_EQ(CreateErrorMessage("x/../b.ini", "r"),
            "ファイル \"" + Path("b.ini") + "\". r を作成できません");
  // The errors thrown carry the same texts, and the path and reason apart.
  const SettingsFileError open = OpenError("a.ini", "r");
  EXPECT_EQ(std::string(open.what()), OpenErrorMessage("a.ini", "r"));
  EXPECT_EQ(open.path(), Path("a.ini"));
  EXPECT_EQ(open.reason(), "r");
  EXPECT_EQ(std::string(CreateError("a.ini", "r").what()), CreateErrorMessage("a.ini", "r"));
  EXPECT_EQ(std::string(WriteError().what()), WriteErrorMessage());
}

TEST_F(IniErrorTest, UnreadableFileNamesFullPathAndReason) {
  WriteBytes(kFile, "[s]\r\nk=1\r\n");
  ASSERT_EQ(::chmod(kFile.c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  const std::string expected = OpenFailure(Path(kFile), EACCES);
  EXPECT_EQ(InChild({.unprivileged = true},
                    [] {
                      return ErrorOf([] { IniReadString(kFile, "s", "k", "d"); }) + "\n" +
                             ErrorOf([] { IniCreate(kFile); }) + "\n" +
                             ErrorOf([] { IniWriteString(kFile, "s", "k", "2"); });
                    }),
            expected + "\n" + expected + "\n" + expected);
  ASSERT_EQ(::chmod(kFile.c_str(), 0600), 0);
  EXPECT_EQ(ReadBytes(kFile), "[s]\r\nk=1\r\n");
}

TEST_F(IniErrorTest, DirectoryInPlaceOfTheFileCannotBeOpened) {
  ASSERT_EQ(::mkdir(kFile.c_str(), 0755), 0);
  const std::string expected = OpenFailure(Path(kFile), EISDIR);
  EXPECT_EQ(ErrorOf([] { IniCreate(kFile); }), expected);
  EXPECT_EQ(ErrorOf([] { IniValueExists(kFile, "s", "k"); }), expected);
  EXPECT_EQ(ErrorOf([] { IniReadInteger(kFile, "s", "k", 1); }), expected);
  EXPECT_EQ(ErrorOf([] { IniWriteBool(kFile, "s", "k", true); }), expected);
}

TEST_F(IniErrorTest, FileThatCannotBeCreatedNamesFullPathAndReason) {
  // A regular file as the parent directory: no privilege gets past that.
  WriteBytes("plain", "not a directory");
  const std::string file = "plain/" + kFile;
  const std::string expected = CreateFailure(Path(file), ENOTDIR);
  EXPECT_EQ(ErrorOf([&] { IniCreate(file); }), expected);
  EXPECT_EQ(ErrorOf([&] { IniWriteString(file, "s", "k", "v"); }), expected);
  EXPECT_EQ(ErrorOf([&] { IniReadString(file, "s", "k", "v"); }), expected);
  EXPECT_FALSE(IniValueExists(file, "s", "k"));
  EXPECT_EQ(ReadBytes("plain"), "not a directory");
}

TEST_F(IniErrorTest, ReadOnlyDirectoryKeepsOldFileAndNamesIt) {
  // Neither a temporary file beside it nor the file itself may be written.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir("ro", 0755), 0);
  WriteBytes("ro/" + kFile, "[s]\r\nk=1\r\n");
  ASSERT_EQ(::chmod(("ro/" + kFile).c_str(), 0444), 0);
  ASSERT_EQ(::chmod("ro", 0555), 0);
  const std::string expected = CreateFailure(Path("ro/" + kFile), EACCES);
  EXPECT_EQ(InChild({.unprivileged = true},
                    [] {
                      if (::chdir("ro") != 0) return std::string("? chdir");
                      // The bare name, as the program passes it, resolved against the current
                      // directory.
                      return InOrder({
                          [] { return ErrorOf([] { IniWriteString(kFile, "s", "k", "2"); }); },
                          [] { return ErrorOf([] { IniReadString(kFile, "s", "absent", "x"); }); },
                          [] { return IniReadString(kFile, "s", "k", "x"); },
                      });
                    }),
            expected + "\n" + expected + "\n1\n");
  EXPECT_EQ(ReadBytes("ro/" + kFile), "[s]\r\nk=1\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("ro"), {}), 1);
}

// Runs the call in a child whose files may not grow beyond `limit` bytes, and returns the
// message it threw ("" for none).
std::string ErrorUnderFileSizeLimit(rlim_t limit, const std::function<void()>& call) {
  return InChild({.fileSize = limit}, [&] { return ErrorOf(call); });
}

TEST_F(IniErrorTest, ShortWriteKeepsOldContentWhole) {
  const std::string old = "[relaypanel]\r\nIPV4=10.0.0.5\r\nPort=80\r\n\r\n";
  WriteBytes(kFile, old);
  const std::string big(4096, 'a');
  EXPECT_EQ(ErrorUnderFileSizeLimit(1024, [&] { IniWriteString(kFile, "relaypanel", "X", big); }),
            kWriteFailure);
  EXPECT_EQ(ReadBytes(kFile), old);
  EXPECT_EQ(Entries(), std::vector<std::string>{kFile});  // the temporary file is gone
  // The same save without the limit goes through.
  IniWriteString(kFile, "relaypanel", "X", big);
  EXPECT_EQ(IniReadString(kFile, "relaypanel", "X", ""), big);
}

TEST_F(IniErrorTest, ShortWriteOfAbsentKeyReadLeavesNoFile) {
  const std::string big(4096, 'b');
  EXPECT_EQ(ErrorUnderFileSizeLimit(100, [&] { IniReadString(kFile, "s", "k", big); }),
            kWriteFailure);
  EXPECT_TRUE(Entries().empty());
}

}  // namespace
