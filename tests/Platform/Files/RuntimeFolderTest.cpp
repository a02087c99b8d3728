/*
 * Checks that the runtime folder is created for its owner alone at the path the environment
 * variable gives, and that a path which others could use, or which is no real folder, is refused
 * with an access error.
 */
#include "Platform/Files/RuntimeFolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Platform/Errors/WindowsErrors.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace zm::platform {
namespace {

TEST(RuntimeFolderTest, CreatesAPrivateFolder) {
  testing::TempFolder temp;
  const std::string path = temp / "run";
  const testing::ScopedEnvironment runtime(kRuntimeFolderVariable, path);
  std::string found;
  ASSERT_TRUE(GetRuntimeFolder(found));
  EXPECT_EQ(found, path);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(RuntimeFolderTest, RefusesFoldersOthersCouldUse) {
  testing::TempFolder temp;
  const std::string open = temp / "open";
  ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
  const std::string real = temp / "real";
  ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
  const std::string link = temp / "link";
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  const std::string file = temp / "file";
  testing::WriteBytes(file, "x");

  // Three different reasons to refuse: group and others may read the folder, the path is a
  // symbolic link, or it is no folder.
  for (const std::string& bad : {open, link, file}) {
    SystemError error;
    EXPECT_FALSE(EnsurePrivateFolder(bad, &error)) << bad;
    EXPECT_EQ(error.code, win32::ERROR_ACCESS_DENIED) << bad;
  }
  // The link's target passes by itself, so the link was refused for being a link.
  EXPECT_TRUE(EnsurePrivateFolder(real));
}

}  // namespace
}  // namespace zm::platform
