/*
 * Checks the path and file helpers that extraction relies on: splitting two paths at their common
 * folder, and creating, deleting and moving entries given as a root plus a relative path. The disk
 * tests place links, read-only folders or a second file system in the way, then check both the
 * reported outcome and that files outside the root are untouched.
 */
#include "Engines/Archive/detail/ExtractionFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Base/Errors/Exception.h"
#include "Platform/Errors/WindowsErrors.h"
#include "support/Game/ArchiveBuilder.h"
#include "support/TempFolder.h"

namespace zm::archive::detail {
namespace {

using testing::ReadFileBytes;
using testing::WriteFileBytes;

TEST(ExtractionFilesTest, CommonFolderOfTwoPaths) {
  struct Case {
    const wchar_t* first;
    const wchar_t* second;
    const wchar_t* common;
    const wchar_t* firstRelative;
    const wchar_t* secondRelative;
  };
  // The second case shares the characters "/g/a", but that is only part of the name "ab", so the
  // split falls back to "/g". Equal paths leave two empty remainders, and in the last case the
  // common folder is the bare "/".
  const Case cases[] = {
      {L"/g/UpdatesData/temp", L"/g/UpdatesData/unpack", L"/g/UpdatesData", L"temp", L"unpack"},
      {L"/g/ab", L"/g/a", L"/g", L"ab", L"a"},  // whole components only
      {L"/g", L"/g/a/b", L"/g", L"", L"a/b"},
      {L"/g/a/b", L"/g", L"/g", L"a/b", L""},
      {L"/g", L"/g", L"/g", L"", L""},
      {L"/x", L"/y/z", L"/", L"x", L"y/z"},
  };
  for (const Case& test : cases) {
    String first;
    String second;
    EXPECT_EQ(CommonFolder(test.first, test.second, first, second), test.common) << String(test.first).ToUtf8();
    EXPECT_EQ(first, test.firstRelative);
    EXPECT_EQ(second, test.secondRelative);
  }
}

class ExtractionFilesDiskTest : public ::testing::Test {
 protected:
  String Root() const { return String(root_.c_str()); }

  testing::TempFolder folder_;
  // Built from folder_, which must therefore stay declared above it. Neither folder exists until a
  // test creates it.
  std::filesystem::path root_ = folder_.path() / "root";
  std::filesystem::path outside_ = folder_.path() / "outside";
};

TEST_F(ExtractionFilesDiskTest, NothingPassesThroughALink) {
  WriteFileBytes(outside_ / "keep.txt", "keep");
  // An empty relative path creates the root itself, which the links below need.
  CreateExtractionFolders(Root(), L"");
  std::filesystem::create_symlink(outside_, root_ / "via");
  std::filesystem::create_symlink(outside_ / "keep.txt", root_ / "file.txt");

  // A link on the way: looked at as "something there", refused by every change.
  EXPECT_TRUE(ExtractionPathExists(Root(), L"via/keep.txt"));
  EXPECT_THROW(KillExtractionPath(Root(), L"via/keep.txt"), SysException);
  EXPECT_THROW(CreateExtractionFolders(Root(), L"via/sub"), Exception);
  platform::FileDescriptor file;
  platform::SystemError error;
  // Unlike the two calls above, this one reports the refusal by its return value and the error
  // argument, not by throwing.
  EXPECT_FALSE(CreateExtractionFile(Root(), L"via/new.txt", file, error));
  EXPECT_EQ(error.code, win32::ERROR_CANT_RESOLVE_FILENAME);
  EXPECT_FALSE(std::filesystem::exists(outside_ / "new.txt"));
  EXPECT_FALSE(std::filesystem::exists(outside_ / "sub"));

  // A link at the name: the link goes, its target stays.
  ASSERT_TRUE(CreateExtractionFile(Root(), L"file.txt", file, error));
  EXPECT_FALSE(std::filesystem::is_symlink(root_ / "file.txt"));
  KillExtractionPath(Root(), L"via");
  // symlink_status looks at the link itself. Following it would tell about the target, which is
  // meant to survive.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(root_ / "via")));
  EXPECT_EQ(ReadFileBytes(outside_ / "keep.txt"), "keep");
}

TEST_F(ExtractionFilesDiskTest, AFolderInTheWayGoesWithItsTree) {
  WriteFileBytes(root_ / "item/a/b.txt", "b");
  WriteFileBytes(root_ / "item/c.txt", "c");
  WriteFileBytes(outside_ / "keep.txt", "keep");
  std::filesystem::create_symlink(outside_, root_ / "item/a/link");
  ::chmod((root_ / "item/a").c_str(), 0555);
  // The inner folder has no write permission, which normally stops its entries from being deleted,
  // so the helper has to cope with that. The link inside must go without its target being emptied.
  KillExtractionPath(Root(), L"item");
  EXPECT_FALSE(std::filesystem::exists(root_ / "item"));
  EXPECT_EQ(ReadFileBytes(outside_ / "keep.txt"), "keep");
  // Missing is no failure.
  EXPECT_NO_THROW(KillExtractionPath(Root(), L"item"));
}

TEST_F(ExtractionFilesDiskTest, AMoveAcrossFileSystemsCopies) {
  struct stat shm {};
  struct stat here {};
  // A rename can't cross file systems, so the test needs two devices to reach the copying path.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(folder_.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev) {
    GTEST_SKIP() << "no second file system";
  }
  // mkdtemp writes the final name into this array, so it can't be a string constant.
  char pattern[] = "/dev/shm/zmtest-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path from = pattern;
  WriteFileBytes(from / "item.temp", "moved bytes");
  CreateExtractionFolders(Root(), L"sub");
  MoveExtractionFile(String(from.c_str()), L"item.temp", Root(), L"sub/item");
  EXPECT_EQ(ReadFileBytes(root_ / "sub/item"), "moved bytes");
  EXPECT_FALSE(std::filesystem::exists(from / "item.temp"));
  // This folder lies outside folder_, so the test has to remove it itself.
  std::filesystem::remove_all(from);
}

}  // namespace
}  // namespace zm::archive::detail
