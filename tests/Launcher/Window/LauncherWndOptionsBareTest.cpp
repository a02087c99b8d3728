// A launcher whose texts name no page folder for any language: a language
// change cannot be honoured, and the whole command is dropped, settings
// posted with it included. A program of its own, as the texts, once
// loaded, stay for the life of the process.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Base/Files/LauncherPaths.h"
#include "Launcher/Window/MainWindowFixture.h"

namespace {

class BareOptionsTest : public zm::testing::MainWindowTest {
 protected:
  void LoadTexts() override {}
};

TEST_F(BareOptionsTest, ALanguageWithoutPagesDropsTheWholeCommand) {
  Config()->settings.SetLang(L"en");
  StartUpdate();
  const std::size_t calls = host_->Calls().size();
  Command("cmd=PCMD_ON_CHANGE_OPTIONS&downloading_speed_limit=131072&seeding_mode=DISABLE&torrent_port=7000"
          "&lang=ru&auto_update_type=DISABLE&preload_state=DISABLE&window_scaling_percent=1&content=undefined");
  ASSERT_TRUE(PumpUntil([&] { return log_.Has(L"Inner error!"); }));
  Pump();
  auto config = Config();
  EXPECT_EQ(config->settings.GetDownloadingSpeedLimit(), 0u);
  EXPECT_EQ(config->settings.GetSeedingMode(), 1);
  EXPECT_EQ(config->settings.GetTorrentPortsBegin(), 6881);
  EXPECT_EQ(zm::String(config->settings.GetLang()), L"en");
  EXPECT_FALSE(std::filesystem::exists(
      zm::String(zm::utils::LauncherPaths::Instance().GetPaths().GetLauncherInfoFilePath()).ToUtf8()));
  EXPECT_EQ(updates_.stops, 0);
  EXPECT_EQ(FunctionsAfter(calls), std::vector<zm::String>());
}

}  // namespace
