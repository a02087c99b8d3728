// The file swaps of the self-update at start: made only while
// "apply_updates" is saved or on "-commit", the tray program's swap
// reported, a failed swap shown and ending the start.

#include "Launcher/App/SelfUpdate/SelfUpdateAtStart.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "Base/Files/LauncherPaths.h"
#include "Launcher/App/Startup/StartupBoxes.h"
#include "Platform/Files/NativeFileName.h"
#include "support/FakeClock.h"
#include "support/GlobalConfig.h"

namespace {

namespace fs = std::filesystem;
using zm::String;

// Stands in for the message boxes: warnings and both kinds of critical error land in one list, so
// its size counts every box whatever its kind. Localized texts come back as their keys.
class RecordedBoxes : public StartupBoxes {
 public:
  void ShowWarning(const String& text, bool) override { shown.push_back(text); }
  void ShowCriticalError(const String& text, bool) override { shown.push_back(text); }
  void ShowCriticalErrorNamingLog(const String& text, const String&) override { shown.push_back(text); }
  String LocalizedText(const wchar_t* key) override { return key; }
  std::vector<String> shown;
};

class SelfUpdateAtStartTest : public zm::testing::GlobalConfigTest {
 protected:
  static fs::path Native(const wchar_t* path) {
    return zm::platform::NativeFileName(String(path).ToUtf8());
  }
  fs::path Tray() const { return Native(zm::utils::LauncherPaths::Instance().GetPaths().GetLauncherTrayFilePath()); }
  fs::path Zip() const { return Native(zm::utils::LauncherPaths::Instance().GetPaths().GetZipDllFilePath()); }
  // The suffix is added to the whole file name and does not replace its extension.
  static fs::path Pending(const fs::path& path) { return path.string() + ".update"; }
};

TEST_F(SelfUpdateAtStartTest, PendingFilesAreSwappedOnlyWhenTheUpdateIsApplied) {
  // Either the saved setting or "-commit" is enough for a swap, while "-restart" is not. The last
  // row applies updates with no tray file pending, so "swapped" is false there although the zip
  // library is still replaced.
  const struct {
    bool applyUpdates;
    const wchar_t* line;
    bool trayPending;
    bool swapped;
  } cases[] = {
      {false, L"", true, false},
      {false, L"-restart", true, false},
      {true, L"", true, true},
      {false, L"-commit 1.2.3.4", true, true},
      {true, L"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.line).ToUtf8() + (c.applyUpdates ? " apply_updates" : ""));
    Reset();
    // Set after the Reset, which would otherwise come between the setting and the start that has
    // to see it.
    if (c.applyUpdates) Config()->settings.GetOptions().Set(zm::utils::INSTALL_MODE_APPLY_UPDATES);
    zm::testing::WriteBytes(Tray().string(), "old tray");
    zm::testing::WriteBytes(Zip().string(), "old zip");
    if (c.trayPending) zm::testing::WriteBytes(Pending(Tray()).string(), "new tray");
    zm::testing::WriteBytes(Pending(Zip()).string(), "new zip");
    CommandLineOptions options;
    options.Parse(c.line);
    zm::utils::ConfigurationBootstrap bootstrap(options);
    RecordedBoxes boxes;

    // Starts as true so that a false result proves the call wrote it.
    bool trayReplaced = true;
    // Having nothing to swap is a success too: the start goes on, and only the flag tells whether
    // the tray program changed.
    EXPECT_TRUE(SelfUpdateAtStart(options, bootstrap, boxes).SwapPendingFiles(trayReplaced));
    EXPECT_EQ(trayReplaced, c.swapped);
    EXPECT_EQ(zm::testing::ReadBytes(Tray().string()), c.swapped ? "new tray" : "old tray");
    // The two files are judged apart. In the last row the tray stays "old tray" while the zip
    // becomes "new zip".
    const bool zipSwapped = c.applyUpdates || c.swapped;
    EXPECT_EQ(zm::testing::ReadBytes(Zip().string()), zipSwapped ? "new zip" : "old zip");
    EXPECT_TRUE(boxes.shown.empty());
    // Rows without a swap leave their pending files behind; removing a file that is already gone
    // does no harm.
    fs::remove(Pending(Tray()));
    fs::remove(Pending(Zip()));
  }
}

TEST_F(SelfUpdateAtStartTest, AFailedSwapIsShownAndEndsTheStart) {
  // The swap's retries wait on this clock.
  zm::testing::FakeClock clock;
  // A folder where the program should be takes no file.
  fs::create_directories(Tray() / "in the way");
  // The tray path is now a folder with something in it, so a file cannot be renamed over it.
  zm::testing::WriteBytes(Pending(Tray()).string(), "new tray");
  CommandLineOptions options;
  // "-commit" alone makes the swap due, since no setting is saved here.
  options.Parse(L"-commit 1.2.3.4");
  zm::utils::ConfigurationBootstrap bootstrap(options);
  RecordedBoxes boxes;

  bool trayReplaced = true;
  EXPECT_FALSE(SelfUpdateAtStart(options, bootstrap, boxes).SwapPendingFiles(trayReplaced));
  EXPECT_FALSE(trayReplaced);
  EXPECT_EQ(boxes.shown.size(), 1u);
  // The pending file must outlive the failure, or the new tray program would be lost.
  EXPECT_EQ(zm::testing::ReadBytes(Pending(Tray()).string()), "new tray");
}

}  // namespace
