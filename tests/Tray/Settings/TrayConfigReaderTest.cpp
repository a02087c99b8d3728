#include "Tray/Settings/TrayConfigReader.h"

#include <gtest/gtest.h>

#include <functional>

#include "Base/Errors/Exception.h"
#include "Base/Files/LauncherPaths.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace zm::utils {
namespace {

// Every key the tray updater reads, none at its default.
const char kFixture[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<info version=\"3.4\">\r\n"
    "\t<options>default;force_bindiffs;integrity_client</options>\r\n"
    "\t<launcher_transport>2</launcher_transport>\r\n"
    "\t<max_concurrency>3</max_concurrency>\r\n"
    "\t<display_seeding_mode>0</display_seeding_mode>\r\n"
    "\t<seeding_mode>0</seeding_mode>\r\n"
    "\t<torrent_ports_begin>7000</torrent_ports_begin>\r\n"
    "\t<downloading_speed_limit>1048576</downloading_speed_limit>\r\n"
    "\t<window_scaling>4</window_scaling>\r\n"
    "\t<connections_limit>50</connections_limit>\r\n"
    "\t<auto_update>3</auto_update>\r\n"
    "\t<display_auto_update>0</display_auto_update>\r\n"
    "\t<auto_update_install_period>3600</auto_update_install_period>\r\n"
    "\t<auto_update_check_period>600</auto_update_check_period>\r\n"
    "\t<auto_update_first_check_period>60</auto_update_first_check_period>\r\n"
    "\t<auto_close_period>0</auto_close_period>\r\n"
    "\t<auto_close_period_bg>900</auto_close_period_bg>\r\n"
    "\t<auto_update_delays>600;1200;2400</auto_update_delays>\r\n"
    "\t<game_title>Sorvo Online</game_title>\r\n"
    "\t<lang>de</lang>\r\n"
    "\t<content_lang>fr</content_lang>\r\n"
    "\t<install_mode>mini</install_mode>\r\n"
    "\t<install_mode_enabled>0</install_mode_enabled>\r\n"
    "\t<display_recovery>1</display_recovery>\r\n"
    "\t<display_scaling>1</display_scaling>\r\n"
    "\t<patch_info_urls><item>http://one.example/p</item><item>http://two.example/p</item></patch_info_urls>\r\n"
    "\t<supported_langs>de,en</supported_langs>\r\n"
    "\t<stats_service_url>http://stats.example/s</stats_service_url>\r\n"
    "\t<customer_support_service_url>http://help.example/</customer_support_service_url>\r\n"
    "</info>\r\n";

class TrayConfigReaderTest : public ::testing::Test {
 protected:
  TrayConfigReaderTest() { SetTrayConfigDefaults(config_); }
  // The process-wide record is put back as it was.
  ~TrayConfigReaderTest() override { LauncherInfoSingle::Instance()->Assign(saved_); }

  void Load(const std::string& keys) {
    LoadTrayConfigFromData(config_, L"VelmoraGameUpdater.cfg", String(("<info>" + keys + "</info>").c_str()));
  }
  LauncherInfo::Data& Fields() { return config_.Fields(); }

  testing::LogCapture log_;
  LauncherInfo config_;
  std::shared_ptr<LauncherInfo> saved_ = LauncherInfoSingle::Instance()->Clone();
};

TEST_F(TrayConfigReaderTest, DefaultsOfTheKnownKeys) {
  const LauncherInfo::Data& d = Fields();
  EXPECT_EQ(d.launcherTransport, 3);
  EXPECT_EQ(d.maxConcurrencyHdd, 8);
  EXPECT_EQ(d.seedingMode, 1);
  EXPECT_EQ(d.displaySeedingMode, 1);
  EXPECT_EQ(d.torrentPortsBegin, 6881);
  EXPECT_EQ(d.downloadingSpeedLimit, 0u);
  EXPECT_EQ(d.windowScaling, 0);
  EXPECT_EQ(d.connectionsLimit, 200);
  EXPECT_EQ(d.updateProtocolVersion, 4);
  EXPECT_EQ(d.autoUpdate, 0u);
  EXPECT_EQ(d.displayAutoUpdate, 1);
  EXPECT_EQ(d.autoUpdateInstallPeriod, 14400);
  EXPECT_EQ(d.autoUpdateCheckPeriod, 14400);
  EXPECT_EQ(d.autoUpdateFirstCheckPeriod, 450);
  EXPECT_EQ(d.autoClosePeriod, 7200);
  EXPECT_EQ(d.autoClosePeriodBg, 1800);
  EXPECT_EQ(d.autoUpdateDelays, (std::vector<std::int32_t>{3600, 7200, 14400, 43200}));
  EXPECT_EQ(d.lang, L"unknown");
  EXPECT_EQ(d.installMode, L"unknown");
  EXPECT_FALSE(d.installModeEnabled);
  EXPECT_EQ(d.displayRecovery, 0);
  EXPECT_EQ(d.displayScaling, 0);
  EXPECT_TRUE(d.gameTitle.empty());
  EXPECT_TRUE(d.explicitKeys.empty());
}

TEST_F(TrayConfigReaderTest, TheFixtureYieldsEveryField) {
  testing::TempFolder folder;
  testing::WriteBytes(folder / "VelmoraGameUpdater.cfg", kFixture);
  String error;
  ASSERT_TRUE(LoadTrayConfiguration(String((folder / "VelmoraGameUpdater.cfg").c_str()), &error)) << error.ToUtf8();
  auto config = LauncherInfoSingle::Instance();
  const LauncherInfo::Data& d = config->Fields();
  EXPECT_EQ(d.launcherTransport, 2);
  EXPECT_EQ(d.maxConcurrencyHdd, 3);
  EXPECT_EQ(d.maxConcurrencySsd, 3);
  EXPECT_EQ(d.displaySeedingMode, 0);
  EXPECT_EQ(d.seedingMode, 0);
  EXPECT_EQ(d.torrentPortsBegin, 7000);
  EXPECT_EQ(d.downloadingSpeedLimit, 1048576u);
  EXPECT_EQ(d.windowScaling, 4);
  EXPECT_EQ(d.connectionsLimit, 50);
  EXPECT_EQ(d.autoUpdate, 3u);
  EXPECT_EQ(d.displayAutoUpdate, 0);
  EXPECT_EQ(d.autoUpdateInstallPeriod, 3600);
  EXPECT_EQ(d.autoUpdateCheckPeriod, 600);
  EXPECT_EQ(d.autoUpdateFirstCheckPeriod, 60);
  EXPECT_EQ(d.autoClosePeriod, 0);
  EXPECT_EQ(d.autoClosePeriodBg, 900);
  EXPECT_EQ(d.autoUpdateDelays, (std::vector<std::int32_t>{600, 1200, 2400}));
  EXPECT_EQ(d.gameTitle, L"Sorvo Online");
  EXPECT_EQ(d.lang, L"de");
  EXPECT_EQ(d.installMode, L"mini");
  EXPECT_FALSE(d.installModeEnabled);
  EXPECT_EQ(d.displayRecovery, 1);
  EXPECT_EQ(d.displayScaling, 1);
  EXPECT_EQ(d.patchInfoUrls, (std::vector<String>{L"http://one.example/p", L"http://two.example/p"}));
  EXPECT_EQ(d.supportedLangs, (std::vector<String>{L"de", L"en"}));
  EXPECT_EQ(d.options.Get(), 0x1000u);
  EXPECT_EQ(d.statsServiceUrl, L"http://stats.example/s");
  EXPECT_EQ(d.customerSupportServiceUrl, L"http://help.example/");
  EXPECT_EQ(d.explicitKeys, (std::set<String>{L"auto_update_install_period", L"auto_update_check_period",
                                              L"auto_update_first_check_period", L"auto_close_period",
                                              L"auto_close_period_bg", L"auto_update_delays"}));
  EXPECT_TRUE(log_.Has(L"\tDownload speed is explicitly limited to 1.00MB/s\r\n"));
  EXPECT_TRUE(log_.Has(L"\tAuto update settings: check(3); display(0); check period: 600 sec; install period: "
                       L"3600 sec\r\n"));
}

TEST_F(TrayConfigReaderTest, KeysAreCheckedOneByOne) {
  using Check = std::function<void(const LauncherInfo::Data&)>;
  const struct {
    const char* keys;
    Check check;
  } cases[] = {
      {"<auto_update_install_period>3600</auto_update_install_period>",
       [](const auto& d) { EXPECT_EQ(d.autoUpdateCheckPeriod, 3600); }},
      {"<auto_update_install_period>5</auto_update_install_period>",
       [](const auto& d) {
         EXPECT_EQ(d.autoUpdateInstallPeriod, 14400);
         EXPECT_EQ(d.autoUpdateCheckPeriod, 14400);
         EXPECT_EQ(d.explicitKeys.count(L"auto_update_install_period"), 0u);
       }},
      {"<downloading_speed_limit>1000</downloading_speed_limit>",
       [](const auto& d) { EXPECT_EQ(d.downloadingSpeedLimit, 0u); }},
      {"<downloading_speed_limit>1024</downloading_speed_limit>",
       [](const auto& d) { EXPECT_EQ(d.downloadingSpeedLimit, 1024u); }},
      {"<downloading_speed_limit>1023998976</downloading_speed_limit>",
       [](const auto& d) { EXPECT_EQ(d.downloadingSpeedLimit, 1023998976u); }},
      {"<downloading_speed_limit>1023998977</downloading_speed_limit>",
       [](const auto& d) { EXPECT_EQ(d.downloadingSpeedLimit, 0u); }},
      {"<auto_update_delays>600; 1800,3600</auto_update_delays>",
       [](const auto& d) { EXPECT_EQ(d.autoUpdateDelays, (std::vector<std::int32_t>{600, 1800, 3600})); }},
      {"<auto_update_delays>3600 soon</auto_update_delays>",
       [](const auto& d) {
         EXPECT_EQ(d.autoUpdateDelays, (std::vector<std::int32_t>{3600, 7200, 14400, 43200}));
         EXPECT_EQ(d.explicitKeys.count(L"auto_update_delays"), 0u);
       }},
      {"<auto_update_delays></auto_update_delays>",
       [](const auto& d) { EXPECT_EQ(d.autoUpdateDelays.size(), 4u); }},
      {"<lang></lang><content_lang>fr</content_lang>", [](const auto& d) { EXPECT_EQ(d.lang, L""); }},
      {"<content_lang>fr</content_lang>", [](const auto& d) { EXPECT_EQ(d.lang, L"fr"); }},
      {"<supported_langs>en,ru,en</supported_langs>",
       [](const auto& d) { EXPECT_EQ(d.supportedLangs, (std::vector<String>{L"en", L"ru"})); }},
      {"<supported_content_langs>pl</supported_content_langs>",
       [](const auto& d) { EXPECT_EQ(d.supportedLangs, (std::vector<String>{L"pl"})); }},
      {"<options>force_bindiffs apply_updates</options>", [](const auto& d) { EXPECT_EQ(d.options.Get(), 0x5000u); }},
      {"<options>sometimes</options>", [](const auto& d) { EXPECT_EQ(d.options.Get(), 0u); }},
      {"<install_mode>force_updaters</install_mode>", [](const auto& d) { EXPECT_TRUE(d.installModeEnabled); }},
      {"<install_mode>force_updaters</install_mode><install_mode_enabled>0</install_mode_enabled>",
       [](const auto& d) { EXPECT_FALSE(d.installModeEnabled); }},
      {"<launcher_transport>4</launcher_transport><max_concurrency>9</max_concurrency>"
       "<torrent_ports_begin>65536</torrent_ports_begin><window_scaling>6</window_scaling>"
       "<connections_limit>1</connections_limit><auto_update>4</auto_update><display_recovery>2</display_recovery>",
       [](const auto& d) {
         EXPECT_EQ(d.launcherTransport, 3);
         EXPECT_EQ(d.maxConcurrencyHdd, 8);
         EXPECT_EQ(d.torrentPortsBegin, 6881);
         EXPECT_EQ(d.windowScaling, 1);  // the launcher's rule: out of range is 100%
         EXPECT_EQ(d.connectionsLimit, 200);
         EXPECT_EQ(d.autoUpdate, 0u);
         EXPECT_EQ(d.displayRecovery, 0);
       }},
      {"<max_concurrency>four</max_concurrency><seeding_mode> 0 </seeding_mode>",
       [](const auto& d) {
         EXPECT_EQ(d.maxConcurrencyHdd, 8);
         EXPECT_EQ(d.seedingMode, 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Fields() = LauncherInfo::Data();
    SetTrayConfigDefaults(config_);
    Load(c.keys);
    c.check(Fields());
  }
}

TEST_F(TrayConfigReaderTest, WarningsNameTheFile) {
  Load("<max_concurrency>four</max_concurrency><auto_update_delays>3600 soon</auto_update_delays>");
  EXPECT_TRUE(log_.Has(L"WARNING:\tNode #document\\info\\max_concurrency has not a correct type in "
                       L"VelmoraGameUpdater.cfg\r\n"));
  EXPECT_TRUE(log_.Has(L"WARNING:\tNode /info/auto_update_delays has not a correct type in VelmoraGameUpdater.cfg"));
  Load("<install_mode>force_updaters</install_mode>");
  EXPECT_TRUE(log_.Has(L"\tNode /info/install_mode_enabled was not found in VelmoraGameUpdater.cfg, but "
                       L"install_mode exists. Suppose install_mode_enabled is true.\r\n"));
}

TEST_F(TrayConfigReaderTest, NoDocumentEndsTheReader) {
  for (const char* text : {"<info><lang>de</info>", "", "just text"}) {
    try {
      LoadTrayConfigFromData(config_, L"x.cfg", String(text));
      ADD_FAILURE() << text;
    } catch (const UsrException& e) {
      EXPECT_EQ(e.Message(), L"Inner error!");
    }
  }
  EXPECT_EQ(log_.Count(L"WARNING:\tConfiguration file is not a valid xml document: x.cfg\r\n"), 3);
}

TEST_F(TrayConfigReaderTest, AFileThatCannotBeReadIsReported) {
  testing::TempFolder folder;
  String error;
  EXPECT_FALSE(LoadTrayConfiguration(String((folder / "missing.cfg").c_str()), &error));
  EXPECT_EQ(error, L"Path not found");
  EXPECT_FALSE(LoadTrayConfiguration(String(folder.path().c_str()), &error));
  EXPECT_EQ(error, L"Expected path exists but not a file");
}

}  // namespace
}  // namespace zm::utils
