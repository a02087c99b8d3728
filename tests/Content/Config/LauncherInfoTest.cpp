/*
 * Checks the launcher's central state: its default values, the conversion between numbers, flags
 * and words, copying, and the lock around the shared instance. Most tests work on a LauncherInfo
 * of their own, where the settings view and the raw Fields show the same data. The last one goes
 * through LauncherInfoSingle, whose accessors hold a lock for as long as they live.
 */
#include "Content/Config/LauncherInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/Processes/CurrentFolder.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace zm::utils {
namespace {

class LauncherInfoTest : public ::testing::Test {
 protected:
  // Declared before current_, which is initialised from its path. Members are destroyed in reverse
  // order, so current_ ends while the folder object still exists.
  testing::TempFolder folder_;
  testing::CurrentFolder current_{folder_.path()};
  testing::LogCapture log_;
};

// Loads the chain and launch type descriptions before setting the defaults, so that the defaults
// can refer to them, as with the selected chain f0.
LauncherInfo MakeDefaults() {
  LauncherInfo info;
  info.GetContent().LoadChains(String());
  info.GetLaunchTypes().Load(String());
  info.SetDefaults();
  return info;
}

TEST_F(LauncherInfoTest, Defaults) {
  LauncherInfo info = MakeDefaults();
  const LauncherInfo::Settings& s = info.settings;
  EXPECT_EQ(s.GetLauncherTransport(), TRANSPORT_COMBINED);
  EXPECT_EQ(s.GetMaxConcurrencyHdd(), 8);
  EXPECT_EQ(s.GetTorrentPortsBegin(), 6881);
  EXPECT_EQ(s.GetUpdateProtocolVersion(), 4);
  EXPECT_EQ(s.GetConnectionsLimit(), 200);
  EXPECT_EQ(s.GetAutoUpdateFirstCheckPeriod(), 450);
  EXPECT_EQ(s.GetAutoClosePeriodBg(), 1800);
  EXPECT_EQ(s.GetDownloadingSpeedLimit(), 0u);
  EXPECT_EQ(s.GetLaunchCount(), 1);
  EXPECT_STREQ(s.GetLang(), L"unknown");
  EXPECT_FALSE(info.IsInstallModeKnown());
  EXPECT_EQ(info.Fields().selectedTarget, L"");
  EXPECT_EQ(info.Fields().autoUpdateDelays, (std::vector<std::int32_t>{3600, 7200, 14400, 43200}));
  EXPECT_EQ(info.GetContent().GetSelectedChainName(), L"f0");
  EXPECT_EQ(info.GetLaunchTypes().GetSupportedText(), L"default");
  EXPECT_EQ(info.Fields().partVersions.size(), 6u);
  EXPECT_EQ(info.GetPartVersion(L"client"), L"unknown");
  EXPECT_EQ(info.GetPartVersion(L"nothing"), L"unknown");
  // Asking for an unlisted part's version must not insert an entry, so the map keeps its six
  // parts.
  EXPECT_EQ(info.Fields().partVersions.count(L"nothing"), 0u);
}

TEST_F(LauncherInfoTest, ValuesAndWords) {
  LauncherInfo info;
  info.settings.SetAutoUpdateType(0);
  EXPECT_EQ(info.settings.GetAutoUpdateType(), AUTO_UPDATE_DISABLED);
  info.settings.SetAutoUpdateType(7);
  EXPECT_EQ(info.settings.GetAutoUpdateType(), AUTO_UPDATE_INVALID);
  // The setter keeps the raw number 7. Only the getter maps it to the invalid type, so code that
  // reads Fields directly sees the unmapped value.
  EXPECT_EQ(info.Fields().autoUpdate, 7u);
  EXPECT_EQ(ClampAutoUpdateType(3), AUTO_UPDATE_CHECK);
  EXPECT_EQ(ClampAutoUpdateType(4294967295u), AUTO_UPDATE_INVALID);

  LauncherOptions options;
  EXPECT_EQ(options.ToString(), L"default");
  options.Set(INSTALL_MODE_FORCE_BINDIFFS | INSTALL_MODE_APPLY_UPDATES);
  options.SetIntegrityOptions({L"integrity_hdcontent", L"integrity_client"});
  // Integrity options follow the install mode words in sorted order, so client comes before
  // hdcontent although it was passed second.
  EXPECT_EQ(options.ToString(), L"default;force_bindiffs;apply_updates;integrity_client;integrity_hdcontent");
  EXPECT_TRUE(options.HasIntegrityOptions());
  options.SetInstallModeFlags(INSTALL_MODE_FORCE_UPDATERS);
  // SetInstallModeFlags replaces the flags set earlier instead of adding to them.
  EXPECT_EQ(options.Get(), INSTALL_MODE_FORCE_UPDATERS);

  // Matching is case-sensitive, so the capitalised word returns the fallback -1, while empty text
  // is a valid zero.
  EXPECT_EQ(InstallModeFromText(L"Force_Bindiffs", -1), -1);
  EXPECT_EQ(InstallModeFromText(L"", -1), 0);
  EXPECT_EQ(InstallModeFromText(L"apply_updates", -1), 0x4000);
  EXPECT_STREQ(InstallModeName(0x2000), L"force_updaters");
  // 0x3000 has two bits set, and a combination has no single name.
  EXPECT_EQ(InstallModeName(0x3000), nullptr);

  info.Fields().supportedLangs = {L"EN", L"ru"};
  EXPECT_FALSE(info.IsSupportedLang(L"en"));
  EXPECT_TRUE(info.IsSupportedLang(L"ru"));
  EXPECT_FALSE(info.IsSupportedLang(L""));
}

TEST_F(LauncherInfoTest, CloneChangeAssignRestoresEverything) {
  LauncherInfo info = MakeDefaults();
  info.GetContent().ApplySupportedChains({L"f0", L"f4"}, L"");
  info.GetContent().SetPartCompleted(L"launcher", true);
  const LauncherInfo before = info;
  const auto backup = info.Clone();

  info.settings.SetLang(L"de");
  info.settings.GetOptions().Set(INSTALL_MODE_APPLY_UPDATES);
  info.SetPartVersion(L"client", L"1.2");
  info.GetContent().SetPreferredChain(L"f4", false, false);
  info.GetLaunchTypes().SetSupported({L"safe"});
  info.Fields().supportedLangs.push_back(L"fr");
  // Without a visible difference here, the comparison after Assign would prove nothing.
  ASSERT_FALSE(info.Fields() == before.Fields());

  info.Assign(backup);
  EXPECT_TRUE(info.Fields() == before.Fields());
  // The copy's view works on the copy.
  backup->settings.SetLang(L"it");
  // Assign copied the values, so a later change to the backup does not reach info.
  EXPECT_STREQ(info.settings.GetLang(), L"unknown");
  // The view must point at the clone that holds it. Had the clone kept the original's pointer, its
  // setters would change the wrong object.
  EXPECT_EQ(&backup->settings.Owner(), backup.get());
}

TEST_F(LauncherInfoTest, TheAccessorIsOneRecursiveLock) {
  auto first = LauncherInfoSingle::Instance();
  auto second = LauncherInfoSingle::Instance();  // the same thread gets in again at once
  EXPECT_EQ(first.Get(), second.Get());

  std::atomic<bool> entered{false};
  std::thread other([&] {
    auto mine = LauncherInfoSingle::Instance();
    entered = true;
  });
  // Gives the thread up to about 50 milliseconds to get in, and stops early if it wrongly does.
  for (int i = 0; i < 50 && !entered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(entered);
  { auto released = std::move(second); }
  // Two acquisitions need two releases: first still holds the lock after second is gone.
  EXPECT_FALSE(entered);
  { auto released = std::move(first); }
  // Joining is possible only now. With an accessor still held here, the thread would wait for the
  // lock and this thread for the other one.
  other.join();
  EXPECT_TRUE(entered);
}

}  // namespace
}  // namespace zm::utils
