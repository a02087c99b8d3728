/*
 * Checks the launcher's path table: Init derives the entries from a folder and a file name, Get
 * looks them up by key, the GetPaths view reads and writes the same entries, and ExpandVariables
 * puts them into text. The table is a process-wide singleton, so what one test stores would be
 * seen by the next. The fixture therefore resets it on both sides of a test.
 */
#include "Base/Files/LauncherPaths.h"

#include <gtest/gtest.h>

namespace zm::utils {
namespace {

class LauncherPathsTest : public ::testing::Test {
 protected:
  // The reset before the test also covers entries left by other suites in this binary that call
  // Init on the same instance.
  void SetUp() override { LauncherPaths::Instance().Reset(); }
  void TearDown() override { LauncherPaths::Instance().Reset(); }
  LauncherPaths& paths_ = LauncherPaths::Instance();
};

TEST_F(LauncherPathsTest, InitFillsEveryKey) {
  paths_.Init(L"/games/Sorvo/", L"SorvoLauncher");
  const struct {
    const wchar_t* key;
    const wchar_t* value;
  } expected[] = {
      {L"LAUNCHER_FILE", L"SorvoLauncher"},
      {L"LAUNCHER_FILE_NO_EXT", L"SorvoLauncher"},
      {L"WORKING_DIR", L"/games/Sorvo"},
      {L"WORKING_DIR_UNC", L"/games/Sorvo"},
      {L"LAUNCHER_INFO_FILE", L"SorvoLauncher.cfg"},
      {L"LAUNCHER_INFO_FILE_PATH", L"/games/Sorvo/SorvoLauncher.cfg"},
      {L"LOG_PATH", L"/games/Sorvo/logs"},
      {L"LAUNCHER_LOG_FILE", L"SorvoLauncher.log"},
      {L"LAUNCHER_LOG_FILE_PATH", L"SorvoLauncher.log"},
      {L"CLIENT_FILE_PATH", L"/games/Sorvo/sorvo.exe"},
      {L"CLIENT_FILE", L"sorvo.exe"},
      {L"ZIP_DLL_FILE_PATH", L"/games/Sorvo/7z.dll"},
      {L"ZIP_DLL_FILE", L"7z.dll"},
      {L"PATCH_PATH", L"/games/Sorvo/Updates"},
      {L"PATCH_WORK_PATH", L"/games/Sorvo/UpdatesData"},
      {L"LAUNCHER_TRAY_FILE_PATH", L"/games/Sorvo/VelmoraGameUpdater.exe"},
      {L"LAUNCHER_TRAY_FILE", L"VelmoraGameUpdater.exe"},
  };
  for (const auto& e : expected) {
    ASSERT_NE(paths_.Get(e.key), nullptr) << e.key;
    EXPECT_STREQ(paths_.Get(e.key), e.value) << e.key;
  }
  EXPECT_STREQ(paths_.GetPaths().GetLauncherInfoFilePath(), L"/games/Sorvo/SorvoLauncher.cfg");
  // A value set through the typed view must be visible through its key, so the two cannot hold
  // separate copies.
  paths_.GetPaths().SetPatchWorkPath(L"/elsewhere");
  EXPECT_STREQ(paths_.Get(L"PATCH_WORK_PATH"), L"/elsewhere");
}

TEST_F(LauncherPathsTest, NamesAndFolders) {
  const struct {
    const wchar_t* folder;
    const wchar_t* file;
    const wchar_t* workingDir;
    const wchar_t* noExt;
  } cases[] = {
      {L"C:\\Games\\Sorvo\\", L"SorvoLauncher.exe", L"C:\\Games\\Sorvo", L"SorvoLauncher"},
      {L"\\\\?\\C:\\X\\", L"a.b.exe", L"C:\\X", L"a.b"},
      {L"\\\\server\\share\\X\\", L"launcher", L"server\\share\\X", L"launcher"},
      {L"/opt/game/ \t\r\n", L"SorvoLauncher", L"/opt/game", L"SorvoLauncher"},
  };
  for (const auto& c : cases) {
    paths_.Init(c.folder, c.file);
    EXPECT_STREQ(paths_.Get(L"WORKING_DIR"), c.workingDir) << c.folder;
    EXPECT_STREQ(paths_.Get(L"LAUNCHER_FILE_NO_EXT"), c.noExt) << c.file;
  }
}

TEST_F(LauncherPathsTest, LookupsAreExact) {
  paths_.Init(L"/g", L"L");
  EXPECT_EQ(paths_.Get(L"NO_SUCH_KEY"), nullptr);
  EXPECT_EQ(paths_.Get(L"working_dir"), nullptr);
  // A null value is stored as an empty string, so Get can still tell a known key from an unknown
  // one, which gives null.
  paths_.Set(L"EXTRA", nullptr);
  EXPECT_STREQ(paths_.Get(L"EXTRA"), L"");
}

TEST_F(LauncherPathsTest, ExpandVariables) {
  paths_.Init(L"/games/Sorvo", L"SorvoLauncher");
  String out = L"untouched";
  EXPECT_TRUE(paths_.ExpandVariables(L"%PATCH_PATH%/x", out, L"%"));
  EXPECT_EQ(out, L"/games/Sorvo/Updates/x");
  EXPECT_TRUE(paths_.ExpandVariables(L"%WORKING_DIR%/logs and %CLIENT_FILE%", out, L"%"));
  EXPECT_EQ(out, L"/games/Sorvo/logs and sorvo.exe");
  EXPECT_TRUE(paths_.ExpandVariables(L"plain text", out, L"%"));
  EXPECT_EQ(out, L"plain text");

  out = L"untouched";
  // In order: empty input, a marker that is not closed, an empty name between markers, an unknown
  // key and a key in the wrong case. A failed expansion must leave the output as it was.
  for (const wchar_t* bad : {L"", L"%PATCH_PATH", L"a%%b", L"%NO_SUCH_KEY%", L"%working_dir%"}) {
    EXPECT_FALSE(paths_.ExpandVariables(bad, out, L"%")) << bad;
    EXPECT_EQ(out, L"untouched");
  }
}

}  // namespace
}  // namespace zm::utils
