#include "Base/Files/WholeFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Base/Files/NativePath.h"
#include "Base/Errors/SysFOException.h"
#include "Platform/WindowsErrors.h"
#include "support/TempFolder.h"

namespace zm::utils {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::WriteBytes;

class WholeFileTest : public ::testing::Test {
 protected:
  std::string P(const std::string& name) const { return temp_ / name; }
  String W(const std::string& name) const { return FromNativePath(P(name)); }
  testing::TempFolder temp_;
};

TEST_F(WholeFileTest, ReadRefusesWhatIsNoFileWithContent) {
  WriteBytes(P("empty"), "");
  fs::create_directories(P("folder"));
  for (const char* name : {"empty", "folder", "missing"}) {
    std::string bytes = "stale";
    try {
      ReadFileSafe(W(name).c_str(), bytes);
      FAIL() << name;
    } catch (const SysFOException& e) {
      EXPECT_STREQ(e.What(), L"read file") << name;
      EXPECT_EQ(e.GetErrorCode(), win32::ERROR_FILE_NOT_FOUND) << name;
    }
    EXPECT_TRUE(bytes.empty());
  }
}

TEST_F(WholeFileTest, WriteReplacesTheWholeFile) {
  WriteBytes(P("cfg"), std::string(1000, 'o'));
  const std::string fresh = "new content\r\n";
  WriteFileSafe(W("cfg").c_str(), fresh.data(), fresh.size());
  std::string bytes;
  ReadFileSafe(W("cfg").c_str(), bytes);
  EXPECT_EQ(bytes, fresh);
  EXPECT_EQ(std::distance(fs::directory_iterator(temp_.path()), fs::directory_iterator()), 1);
}

TEST_F(WholeFileTest, WritesNeverGoThroughALink) {
  fs::create_directories(P("outside"));
  fs::create_directories(P("game"));
  WriteBytes(P("outside/secret.txt"), "outside");
  fs::create_symlink(P("outside/secret.txt"), P("game/answer.xml"));
  fs::create_symlink(P("outside/secret.txt"), P("game/.test_file.txt"));
  const std::string fresh = "<answer/>";
  WriteFileSafe(W("game/answer.xml").c_str(), fresh.data(), fresh.size());
  SysTestFolder(W("game").c_str());
  EXPECT_FALSE(fs::is_symlink(P("game/answer.xml")));
  EXPECT_EQ(ReadBytes(P("game/answer.xml")), fresh);
  EXPECT_FALSE(fs::exists(fs::symlink_status(P("game/.test_file.txt"))));
  EXPECT_EQ(ReadBytes(P("outside/secret.txt")), "outside");
}

TEST_F(WholeFileTest, AFailedWriteKeepsTheOldFile) {
  // The rename over the target fails: it is a folder that is not empty.
  fs::create_directories(P("target/inside"));
  const std::string bytes = "x";
  EXPECT_THROW(WriteFileSafe(W("target").c_str(), bytes.data(), bytes.size()), SysException);
  EXPECT_TRUE(fs::is_directory(P("target/inside")));
  EXPECT_EQ(std::distance(fs::directory_iterator(temp_.path()), fs::directory_iterator()), 1);
  EXPECT_THROW(WriteFileSafe(W("no/such/folder/file").c_str(), bytes.data(), bytes.size()), SysException);
}

TEST_F(WholeFileTest, FolderTestLeavesNoTrace) {
  SysTestFolder(W("").c_str());
  EXPECT_TRUE(fs::is_empty(temp_.path()));
  try {
    SysTestFolder(W("missing").c_str());
    FAIL();
  } catch (const SysFOException&) {
    FAIL() << "a plain system error is expected";
  } catch (const SysException& e) {
    EXPECT_EQ(e.GetErrorCode(), win32::ERROR_FILE_NOT_FOUND);
  }
}

}  // namespace
}  // namespace zm::utils
