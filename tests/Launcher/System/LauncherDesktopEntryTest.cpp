// The launcher's desktop entry as the installation lays it out: valid for
// the desktop's own checker, named by the launcher's desktop id and tied
// to the launcher's window by the same id.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Launcher/System/LauncherDesktopId.h"
#include "support/Processes/ChildProcess.h"
#include "support/TempFolder.h"

namespace {

TEST(LauncherDesktopEntryTest, TheInstalledEntryIsValidAndNamesTheWindowsId) {
  zm::testing::TempFolder prefix;
  ASSERT_EQ(zm::testing::RunQuietly({"cmake", "--install", BUILD_FOLDER, "--prefix", prefix.path().string(),
                                     "--component", "desktop"}),
            0);
  const std::filesystem::path entry =
      prefix / (std::string("share/applications/") + kLauncherDesktopId + ".desktop");
  ASSERT_TRUE(std::filesystem::exists(entry)) << entry;
  EXPECT_EQ(zm::testing::RunQuietly({"desktop-file-validate", entry.string()}), 0)
      << "desktop-file-validate " << entry.string();
  const std::string text = zm::testing::ReadBytes(entry.string());
  EXPECT_NE(text.find(std::string("\nStartupWMClass=") + kLauncherDesktopId + "\n"), std::string::npos) << text;
}

}  // namespace
