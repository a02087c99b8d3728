/*
 * Checks how the tray updater turns its XML configuration into a LauncherInfo record: defaults go
 * in first, then the keys of the text are laid over them. Most tests load a fragment into a record
 * of their own and look at its fields and at the captured log lines. LoadTrayConfiguration instead
 * reads a real file into the process-wide record, so the fixture copies that record beforehand and
 * puts it back afterwards. The last test feeds the same texts to the launcher's reader and to the
 * tray's, and demands equal values and equal log lines.
 */
#include "Tray/Settings/TrayConfigReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Base/Errors/Exception.h"
#include "Base/Files/LauncherPaths.h"
#include "support/GlobalConfig.h"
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

// The members are initialised before the constructor body runs, so the process-wide record is
// cloned before a test can change it. config_ is a separate record which starts at the tray
// defaults.
class TrayConfigReaderTest : public ::testing::Test {
 protected:
  TrayConfigReaderTest() { SetTrayConfigDefaults(config_); }
  // The process-wide record is put back as it was.
  ~TrayConfigReaderTest() override { LauncherInfoSingle::Instance()->Assign(saved_); }

  // Wraps the keys in the info root that the reader expects. It does not reset config_, so a
  // second call works on what the first one left; a test that needs a clean start has to restore
  // the defaults itself. The file name is only a label here, the one the warnings quote.
  void Load(const std::string& keys) {
    LoadTrayConfigFromData(config_, L"VelmoraGameUpdater.cfg", String(("<info>" + keys + "</info>").c_str()));
  }
  LauncherInfo::Data& Fields() { return config_.Fields(); }

  testing::LogCapture log_;
  LauncherInfo config_;
  // A clone and not the instance itself, since the instance is what the tests modify.
  std::shared_ptr<LauncherInfo> saved_ = LauncherInfoSingle::Instance()->Clone();
};

// Pins the values that hold when a key is missing or refused. Later tests rely on them: a refused
// key is recognised by its default, so a changed default has to be changed there as well.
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
  // The element type must match the field's exactly, as vectors of different integer types do not
  // compare.
  EXPECT_EQ(d.autoUpdateDelays, (std::vector<std::int32_t>{3600, 7200, 14400, 43200}));
  EXPECT_EQ(d.lang, L"unknown");
  EXPECT_EQ(d.installMode, L"unknown");
  EXPECT_FALSE(d.installModeEnabled);
  EXPECT_EQ(d.displayRecovery, 0);
  EXPECT_EQ(d.displayScaling, 0);
  EXPECT_TRUE(d.gameTitle.empty());
  // A default does not count as given, so nothing is listed before a text is read.
  EXPECT_TRUE(d.explicitKeys.empty());
}

// Goes the whole way from a file on disk to the process-wide record. Since the fixture text avoids
// the defaults, a field that was skipped shows up as a wrong value; install_mode_enabled is one
// whose expected value equals the default.
TEST_F(TrayConfigReaderTest, TheFixtureYieldsEveryField) {
  testing::TempFolder folder;
  testing::WriteBytes(folder / "VelmoraGameUpdater.cfg", kFixture);
  String error;
  // An assertion that stops the test, because the field checks below mean nothing if the load
  // failed.
  ASSERT_TRUE(LoadTrayConfiguration(String((folder / "VelmoraGameUpdater.cfg").c_str()), &error)) << error.ToUtf8();
  auto config = LauncherInfoSingle::Instance();
  const LauncherInfo::Data& d = config->Fields();
  EXPECT_EQ(d.launcherTransport, 2);
  // The single key max_concurrency fills both fields: 3 in the text gives 3 for Hdd and 3 for Ssd.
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
  // The text also has content_lang with fr; lang is present, so it wins.
  EXPECT_EQ(d.lang, L"de");
  EXPECT_EQ(d.installMode, L"mini");
  // The explicit 0 holds although install_mode names a mode. Without that key the presence of a
  // mode could switch the flag on, as the force_updaters cases below show.
  EXPECT_FALSE(d.installModeEnabled);
  EXPECT_EQ(d.displayRecovery, 1);
  EXPECT_EQ(d.displayScaling, 1);
  EXPECT_EQ(d.patchInfoUrls, (std::vector<String>{L"http://one.example/p", L"http://two.example/p"}));
  EXPECT_EQ(d.supportedLangs, (std::vector<String>{L"de", L"en"}));
  // Of the three words in the text only force_bindiffs shows up in this number. The words default
  // and integrity_client add no bit to it; integrity options are asked for through
  // HasIntegrityOptions.
  EXPECT_EQ(d.options.Get(), 0x1000u);
  EXPECT_EQ(d.statsServiceUrl, L"http://stats.example/s");
  EXPECT_EQ(d.customerSupportServiceUrl, L"http://help.example/");
  // Only the update and closing times are recorded as given, six keys of all those in the text.
  // The field is a set, so the order in the file does not matter.
  EXPECT_EQ(d.explicitKeys, (std::set<String>{L"auto_update_install_period", L"auto_update_check_period",
                                              L"auto_update_first_check_period", L"auto_close_period",
                                              L"auto_close_period_bg", L"auto_update_delays"}));
  // 1048576 bytes are 1024 times 1024, hence 1.00MB.
  EXPECT_TRUE(log_.Has(L"\tDownload speed is explicitly limited to 1.00MB/s\r\n"));
  // In this line check shows auto_update and display shows display_auto_update, followed by the
  // two periods from the text.
  EXPECT_TRUE(log_.Has(L"\tAuto update settings: check(3); display(0); check period: 600 sec; install period: "
                       L"3600 sec\r\n"));
}

// Each row is a fragment and a check of the fields it should affect. The first row shows a link
// between keys: an install period of 3600 given alone also becomes the check period.
TEST_F(TrayConfigReaderTest, KeysAreCheckedOneByOne) {
  using Check = std::function<void(const LauncherInfo::Data&)>;
  // The rows for the speed limit mark both ends of its range: 1024 and 1023998976, which is 999999
  // times 1024, are taken, while 1000 and 1023998977 give 0, the default.
  const struct {
    const char* keys;
    Check check;
  } cases[] = {
      {"<auto_update_install_period>3600</auto_update_install_period>",
       [](const auto& d) { EXPECT_EQ(d.autoUpdateCheckPeriod, 3600); }},
      {"<auto_update_install_period>5</auto_update_install_period>",
       [](const auto& d) {
         // 5 is refused, so the install period stays at 14400 and the check period, which would
         // follow an accepted value, stays there too.
         EXPECT_EQ(d.autoUpdateInstallPeriod, 14400);
         EXPECT_EQ(d.autoUpdateCheckPeriod, 14400);
         // A refused value is not recorded as given, although its key stands in the text.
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
         // One bad word refuses the whole list: 3600 is a valid delay, yet the four defaults
         // remain. The row before shows that semicolons, commas and spaces all separate delays.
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
         // Every value in this text is out of range, and each is judged by itself. Most fields end
         // at their default, for example 200 connections after a 1. Window scaling is the
         // exception: its default is 0, but a refused 6 gives 1.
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
         // A word in place of a number leaves the default 8. Spaces around a number do no harm:
         // the default seeding mode is 1, so the 0 below must come from the text.
         EXPECT_EQ(d.maxConcurrencyHdd, 8);
         EXPECT_EQ(d.seedingMode, 0);
       }},
  };
  for (const auto& c : cases) {
    // The checks sit in lambdas, so a failure there would not tell which row it belongs to without
    // this trace.
    SCOPED_TRACE(c.keys);
    // A fresh Data drops what the previous row left, including the keys recorded as given, and the
    // defaults then go on top. Without both steps a row could pass or fail because of its
    // predecessor.
    Fields() = LauncherInfo::Data();
    SetTrayConfigDefaults(config_);
    Load(c.keys);
    c.check(Fields());
  }
}

// The log is not cleared between the loads; each expectation looks for a line of its own.
TEST_F(TrayConfigReaderTest, WarningsNameTheFile) {
  Load("<max_concurrency>four</max_concurrency><auto_update_delays>3600 soon</auto_update_delays>");
  // The path of a node is written in two ways, with backslashes from #document here and with
  // slashes for auto_update_delays below. The expected texts have to follow the form used for each
  // key.
  EXPECT_TRUE(log_.Has(L"WARNING:\tNode #document\\info\\max_concurrency has not a correct type in "
                       L"VelmoraGameUpdater.cfg\r\n"));
  EXPECT_TRUE(log_.Has(L"WARNING:\tNode /info/auto_update_delays has not a correct type in VelmoraGameUpdater.cfg"));
  Load("<install_mode>force_updaters</install_mode>");
  // This is the line that goes with the flag being inferred: a mode was given, but not whether it
  // is enabled.
  EXPECT_TRUE(log_.Has(L"\tNode /info/install_mode_enabled was not found in VelmoraGameUpdater.cfg, but "
                       L"install_mode exists. Suppose install_mode_enabled is true.\r\n"));
  // The unknown word is reported by itself, not together with the known one beside it.
  Load("<options>apply_updates sometimes</options>");
  EXPECT_TRUE(log_.Has(L"WARNING:\tValue sometimes in tag /info/options of VelmoraGameUpdater.cfg is unknown\r\n"));
}

// The tray updater loads no description of the game's parts: the integrity
// options the launcher saved are kept without a word.
TEST_F(TrayConfigReaderTest, IntegrityOptionsNeedNoPartsToBeRead) {
  // Load fills config_, but the parts belong to the process-wide record, so that one is replaced
  // by an empty record. The fixture's destructor restores it.
  LauncherInfoSingle::Instance()->Assign(std::make_shared<LauncherInfo>());
  ASSERT_TRUE(LauncherInfoSingle::Instance()->GetContent().GetParts().empty());
  Load("<options>default;integrity_client;integrity_content_started</options>");
  // Warnings about options carry this path, as in the test above, so a count of zero means that
  // neither integrity word was reported.
  EXPECT_EQ(log_.Count(L"/info/options"), 0);
  EXPECT_TRUE(Fields().options.HasIntegrityOptions());
}

// Covers a tag closed in the wrong order, no text at all and text that is not XML. The reader
// leaves by an exception in each case and does not return false.
TEST_F(TrayConfigReaderTest, NoDocumentEndsTheReader) {
  for (const char* text : {"<info><lang>de</info>", "", "just text"}) {
    try {
      LoadTrayConfigFromData(config_, L"x.cfg", String(text));
      // Reached only if the call returns, which is the failure being looked for.
      ADD_FAILURE() << text;
    } catch (const UsrException& e) {
      EXPECT_EQ(e.Message(), L"Inner error!");
    }
  }
  // One warning for each of the three texts, counted over the whole loop.
  EXPECT_EQ(log_.Count(L"WARNING:\tConfiguration file is not a valid xml document: x.cfg\r\n"), 3);
}

// Trouble with the path is reported by a false result and a message, unlike the exception for a
// text that does not parse. The second call must replace the message of the first, since the same
// string is used again.
TEST_F(TrayConfigReaderTest, AFileThatCannotBeReadIsReported) {
  testing::TempFolder folder;
  String error;
  EXPECT_FALSE(LoadTrayConfiguration(String((folder / "missing.cfg").c_str()), &error));
  EXPECT_EQ(error, L"Path not found");
  EXPECT_FALSE(LoadTrayConfiguration(String(folder.path().c_str()), &error));
  EXPECT_EQ(error, L"Expected path exists but not a file");
}


// Every key the tray updater shares with the launcher, as text, key by key.
std::vector<std::pair<std::string, std::wstring>> SharedKeyValues(const LauncherInfo::Data& d) {
  // Taking long long lets signed, unsigned and boolean fields pass through one conversion.
  auto number = [](long long value) { return std::to_wstring(value); };
  // Brackets keep the borders between items visible: a and b give [a][b], while a single ab gives
  // [ab]. It takes both the vectors and the set of given keys.
  auto join = [](const auto& items) {
    std::wstring text;
    for (const auto& item : items) text += L"[" + std::wstring(item) + L"]";
    return text;
  };
  std::wstring delays;
  for (const std::int32_t delay : d.autoUpdateDelays) delays += std::to_wstring(delay) + L";";
  // Callers compare two of these lists by position, so the order and the number of entries must
  // not depend on the record.
  return {
      {"launcher_transport", number(d.launcherTransport)},
      {"max_concurrency_hdd", number(d.maxConcurrencyHdd)},
      {"max_concurrency_ssd", number(d.maxConcurrencySsd)},
      {"display_seeding_mode", number(d.displaySeedingMode)},
      {"seeding_mode", number(d.seedingMode)},
      {"torrent_ports_begin", number(d.torrentPortsBegin)},
      {"downloading_speed_limit", number(d.downloadingSpeedLimit)},
      {"window_scaling", number(d.windowScaling)},
      {"connections_limit", number(d.connectionsLimit)},
      {"update protocol version", number(d.updateProtocolVersion)},
      {"auto_update", number(d.autoUpdate)},
      {"display_auto_update", number(d.displayAutoUpdate)},
      {"auto_update_install_period", number(d.autoUpdateInstallPeriod)},
      {"auto_update_check_period", number(d.autoUpdateCheckPeriod)},
      {"auto_update_first_check_period", number(d.autoUpdateFirstCheckPeriod)},
      {"auto_close_period", number(d.autoClosePeriod)},
      {"auto_close_period_bg", number(d.autoClosePeriodBg)},
      {"auto_update_delays", delays},
      {"present keys", join(d.explicitKeys)},
      {"game_title", d.gameTitle},
      {"lang", d.lang},
      {"install_mode", d.installMode},
      {"install_mode_enabled", number(d.installModeEnabled)},
      {"display_recovery", number(d.displayRecovery)},
      {"display_scaling", number(d.displayScaling)},
      {"patch_info_urls", join(d.patchInfoUrls)},
      {"supported_langs", join(d.supportedLangs)},
      {"options", d.options.ToString()},
      {"stats_service_url", d.statsServiceUrl},
      {"customer_support_service_url", d.customerSupportServiceUrl},
  };
}

// The lines logged, without their time.
std::vector<std::wstring> Logged(testing::LogCapture& log) {
  // Cuts each line after its first double space, because the times of two runs differ. A line
  // without a double space is kept whole.
  std::vector<std::wstring> lines;
  for (const std::wstring& line : log.Lines()) {
    const std::size_t text = line.find(L"  ");
    lines.push_back(text == std::wstring::npos ? line : line.substr(text + 2));
  }
  // Emptying the capture makes the next call return only what was logged in between.
  log.Clear();
  return lines;
}

using BothReadersTest = testing::GlobalConfigTest;

// The same texts, one after another, through the launcher's reader and the
// tray updater's: every key both read ends the same, with the same lines.
TEST_F(BothReadersTest, EverySharedKeyFollowsOneRule) {
  // The texts of one inner list are loaded in turn into the same pair of records, so later ones
  // show what survives a reload. One list gives an install period, then only a check period, then
  // no key at all. No expected values are written down; the two readers just have to agree.
  const std::vector<std::vector<std::string>> cases = {
      {"<info/>"},
      {"<other><lang>de</lang></other>"},
      {kFixture},
      {"<info><launcher_transport>4</launcher_transport><max_concurrency>9</max_concurrency>"
       "<torrent_ports_begin>65536</torrent_ports_begin><window_scaling>6</window_scaling>"
       "<connections_limit>1</connections_limit><auto_update>4</auto_update><display_recovery>2</display_recovery>"
       "<display_scaling>x</display_scaling><downloading_speed_limit>1023</downloading_speed_limit></info>"},
      {"<info><max_concurrency>four</max_concurrency><seeding_mode> 0 </seeding_mode>"
       "<window_scaling>big</window_scaling><display_seeding_mode>no</display_seeding_mode></info>"},
      {"<info><max_concurrency>4</max_concurrency><max_concurrency_ssd>6</max_concurrency_ssd></info>"},
      {"<info><auto_update_install_period>3600</auto_update_install_period></info>",
       "<info><auto_update_check_period>600</auto_update_check_period></info>", "<info/>"},
      {"<info><auto_update_install_period>5</auto_update_install_period>"
       "<auto_close_period>86401</auto_close_period><auto_close_period_bg>0</auto_close_period_bg></info>"},
      {"<info><auto_update_delays>600, 1200;2400</auto_update_delays></info>",
       "<info><auto_update_delays>600;x</auto_update_delays></info>", "<info><auto_update_delays/></info>"},
      {"<info><lang></lang><content_lang>fr</content_lang></info>"},
      {"<info><content_lang>fr</content_lang></info>", "<info><lang> de </lang></info>"},
      {"<info><lang><b>d</b>e</lang></info>"},
      {"<info><supported_langs>en ru en</supported_langs></info>",
       "<info><supported_content_langs>pl</supported_content_langs></info>",
       "<info><supported_langs/><supported_content_langs>cs</supported_content_langs></info>"},
      {"<info><install_mode>force_updaters</install_mode></info>"},
      {"<info><install_mode>unknown</install_mode></info>"},
      {"<info><install_mode>mini</install_mode><install_mode_enabled>2</install_mode_enabled></info>"},
      {"<info><patch_info_urls><item>http://one/p</item><item>http://two/p</item></patch_info_urls></info>",
       "<info><patch_info_urls><item>http://three/p</item></patch_info_urls></info>",
       "<info><patch_info_urls/></info>", "<info><patch_info_urls><item/></patch_info_urls></info>"},
      {"<info><options>apply_updates bogus integrity_client integrity_ghost</options></info>"},
      {"<info><options>force_bindiffs;integrity_client</options></info>", "<info><options/></info>",
       "<info><options>sometimes</options></info>"},
      {"<info><game_title> Sorvo </game_title><stats_service_url/>"
       "<customer_support_service_url>http://help/</customer_support_service_url></info>",
       "<info><game_title></game_title></info>"},
      {"<info><lang>de</lang><lang>en</lang><game_title>one</game_title><game_title>two</game_title></info>"},
  };
  for (const auto& texts : cases) {
    LauncherInfo launcher;
    // The launcher's record has its chains and launch types loaded before its defaults are set.
    // The tray's record gets nothing but its defaults.
    launcher.GetContent().LoadChains(String());
    launcher.GetLaunchTypes().Load(String());
    launcher.SetDefaults();
    LauncherInfo tray;
    SetTrayConfigDefaults(tray);
    for (const std::string& text : texts) {
      SCOPED_TRACE(text);
      // Removes lines logged during the preparation, so that the launcher's list starts with this
      // text.
      log_.Clear();
      ASSERT_EQ(launcher.LoadFromData(L"x.cfg", String(text.c_str())), 1);
      const std::vector<std::wstring> launcherLines = Logged(log_);
      ASSERT_TRUE(LoadTrayConfigFromData(tray, L"x.cfg", String(text.c_str())));
      // Whole lists are compared, so an extra line, a missing one or a different order fails as
      // well.
      EXPECT_EQ(Logged(log_), launcherLines);
      const auto launcherValues = SharedKeyValues(launcher.Fields());
      const auto trayValues = SharedKeyValues(tray.Fields());
      // Both lists come from the same function and have the same length, so one index serves both.
      // The name of the key is printed on failure.
      for (std::size_t i = 0; i < launcherValues.size(); ++i) {
        EXPECT_EQ(trayValues[i].second, launcherValues[i].second) << launcherValues[i].first;
      }
    }
  }
}

}  // namespace
}  // namespace zm::utils
