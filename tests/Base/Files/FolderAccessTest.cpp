/*
 * Checks whether a folder counts as writable, for real folders, for folders denied through an
 * environment variable and for the current directory. Paths are made in temporary folders and
 * converted to the wide form. The case of missing rights runs as an ordinary user, because root is
 * not bound by permission bits.
 */
#include "Base/Files/FolderAccess.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Base/Files/NativePath.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"
#include "support/Processes/Unprivileged.h"

namespace zm::utils {
namespace {

using testing::ScopedEnvironment;

TEST(FolderAccessTest, AFolderIsAccessibleWhenTheProcessCanReallyWriteThere) {
  testing::TempFolder temp;
  const std::string game = temp / "game";
  std::filesystem::create_directories(game + "/bin");
  std::filesystem::create_directories(temp / "game2");
  EXPECT_TRUE(CheckFolderAccess(FromNativePath(game).c_str()));
  // The check must leave no test file behind in the game folder.
  EXPECT_FALSE(std::filesystem::exists(game + "/.test_file.txt"));
  EXPECT_FALSE(CheckFolderAccess(FromNativePath(temp / "missing").c_str()));
  EXPECT_FALSE(CheckFolderAccess(L""));
  EXPECT_FALSE(CheckFolderAccess(nullptr));

  // The denial covers the folder and what lies below it, until the end of this test. game2 only
  // shares the first letters of the name and stays accessible.
  ScopedEnvironment denied(kNoFolderAccessVariable, game + "/");
  EXPECT_FALSE(CheckFolderAccess(FromNativePath(game).c_str()));
  EXPECT_FALSE(CheckFolderAccess(FromNativePath(game + "/bin").c_str()));
  EXPECT_TRUE(CheckFolderAccess(FromNativePath(temp / "game2").c_str()));
}

TEST(FolderAccessTest, AFolderWithoutWriteRightsIsNotAccessible) {
  testing::TempFolder temp;
  testing::RunUnprivileged(temp.path(), [&] {
    const std::string locked = temp / "locked";
    std::filesystem::create_directories(locked);
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_FALSE(CheckFolderAccess(FromNativePath(locked).c_str()));
    EXPECT_TRUE(CheckFolderAccess(FromNativePath(temp.path()).c_str()));
  });
}

TEST(FolderAccessTest, TheCurrentFolderIsAskedAsAnyOther) {
  testing::TempFolder temp;
  const std::string before = std::filesystem::current_path().string();
  std::filesystem::current_path(temp.path());
  const String current = GetCurrentDirectoryString();
  const bool accessible = CanAccessCurrentDirectory();
  // The current directory belongs to the whole process. It is set back before the checks and
  // before the temporary folder is removed.
  std::filesystem::current_path(before);
  // The system reports the current directory with links resolved, so the expected path is resolved
  // as well.
  EXPECT_EQ(current, FromNativePath(std::filesystem::canonical(temp.path()).string()));
  EXPECT_TRUE(accessible);
}

}  // namespace
}  // namespace zm::utils
