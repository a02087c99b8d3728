/*
 * Loads launcher configuration text into a shared configuration object and checks which values the
 * reader accepts, what the writer puts on disk and which messages reach the log. Many tests push a
 * short XML fragment through Info and Load, then look at the settings, the captured log or the
 * bytes returned by Save. A load does not start from a blank state: values it does not replace can
 * stay in force, so tests call Reset or clear the log where leftovers would blur a result. The
 * later tests work on real files and cover the skipped write, read errors, permissions, the lock
 * and the launch counter.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Content/Config/LauncherInfo.h"
#include "Base/Errors/Exception.h"
#include "Platform/Registry/Registry.h"
#include "support/Game/DeepXml.h"
#include "support/GlobalConfig.h"
#include "support/ScopedEnvironment.h"
#include "support/Processes/Unprivileged.h"

namespace zm::utils {
namespace {

// A file as the launcher writes it, every key present.
const char kFullFile[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<!--!!!DON'T EDIT, MOVE OR DELETE THIS FILE!!!-->\r\n"
    "<info version=\"3.4\">\r\n"
    "\t<options>default;apply_updates;integrity_client</options>\r\n"
    "\t<launcher_transport>2</launcher_transport>\r\n"
    "\t<max_concurrency_ssd>6</max_concurrency_ssd>\r\n"
    "\t<max_concurrency_hdd>2</max_concurrency_hdd>\r\n"
    "\t<display_seeding_mode>0</display_seeding_mode>\r\n"
    "\t<seeding_mode>0</seeding_mode>\r\n"
    "\t<torrent_ports_begin>7000</torrent_ports_begin>\r\n"
    "\t<downloading_speed_limit>1048576</downloading_speed_limit>\r\n"
    "\t<connections_limit>50</connections_limit>\r\n"
    "\t<display_recovery>1</display_recovery>\r\n"
    "\t<display_scaling>1</display_scaling>\r\n"
    "\t<window_scaling>3</window_scaling>\r\n"
    "\t<display_auto_update>0</display_auto_update>\r\n"
    "\t<auto_update>2</auto_update>\r\n"
    "\t<display_preload_state>0</display_preload_state>\r\n"
    "\t<preload_state>2</preload_state>\r\n"
    "\t<auto_update_install_period>3600</auto_update_install_period>\r\n"
    "\t<auto_update_check_period>600</auto_update_check_period>\r\n"
    "\t<auto_update_first_check_period>60</auto_update_first_check_period>\r\n"
    "\t<auto_update_delays>600;1200;2400</auto_update_delays>\r\n"
    "\t<auto_close_period>0</auto_close_period>\r\n"
    "\t<auto_close_period_bg>900</auto_close_period_bg>\r\n"
    "\t<game_title>Sorvo</game_title>\r\n"
    "\t<launcher_ver>1.0.0.5</launcher_ver>\r\n"
    "\t<content_ver>unknown</content_ver>\r\n"
    "\t<locale_ver>2</locale_ver>\r\n"
    "\t<client_ver>1.2.3</client_ver>\r\n"
    "\t<supported_chains>f0,f4</supported_chains>\r\n"
    "\t<selected_target>full</selected_target>\r\n"
    "\t<supported_launch_types>default;safe</supported_launch_types>\r\n"
    "\t<lang>de</lang>\r\n"
    "\t<install_mode>mini</install_mode>\r\n"
    "\t<install_mode_enabled>1</install_mode_enabled>\r\n"
    "\t<migration_mode_enabled>1</migration_mode_enabled>\r\n"
    "\t<supported_langs>de,en</supported_langs>\r\n"
    "\t<stats_service_url>http://stats.example/s</stats_service_url>\r\n"
    "\t<customer_support_service_url/>\r\n"
    "\t<patch_info_urls>\r\n"
    "\t\t<item>http://one.example/patch</item>\r\n"
    "\t\t<item>http://two.example/patch</item>\r\n"
    "\t</patch_info_urls>\r\n"
    "</info>\r\n";

// Builds on a base fixture that supplies folder_, log_, Config() and Reset(). The helpers keep the
// XML in narrow strings and convert to String only at the calls into the configuration.
class ConfigFileTest : public testing::GlobalConfigTest {
 protected:
  String Path(const char* name) const { return String((folder_ / name).c_str()); }
  // Parses text held in memory; the file name passed along is the one the warnings quote, and no
  // such file has to exist. The result is 1 for a well-formed document, even with another root
  // element, and 0 for text that does not parse.
  int Load(const std::string& text) { return Config()->LoadFromData(L"SorvoLauncher.cfg", String(text.c_str())); }
  // Reads the result back from disk, so tabs, CRLF line ends and the order of keys are part of
  // whatever the caller compares.
  std::string Save() {
    Config()->SaveToFile(Path("saved.cfg").c_str());
    return testing::ReadBytes(folder_ / "saved.cfg");
  }
  // Wraps keys in the root element the reader looks for, with the same version attribute as
  // kFullFile.
  static std::string Info(const std::string& keys) { return "<info version=\"3.4\">" + keys + "</info>"; }
};

// Compares whole files, so the writer's key order, indentation, line ends and the self-closing
// form of an empty value are all fixed by kFullFile. A key that the writer starts to emit for this
// input has to be added there at the same position.
TEST_F(ConfigFileTest, AFileReadAndSavedKeepsItsBytes) {
  ASSERT_EQ(Load(kFullFile), 1);
  EXPECT_EQ(Save(), kFullFile);
  // Equal bytes could also come from text that was merely carried along, so a few parsed values
  // are checked as well.
  auto config = Config();
  EXPECT_EQ(config->settings.GetMaxConcurrencySsd(), 6);
  EXPECT_EQ(config->settings.GetWindowScaling(), 3);
  EXPECT_EQ(config->GetContent().GetAvailableChainNames(), (std::vector<String>{L"f0", L"f4"}));
  // The version of a part is stored under the part's name plus "_ver", here client_ver.
  EXPECT_EQ(config->GetPartVersion(L"client"), L"1.2.3");
  EXPECT_TRUE(config->settings.GetOptions().Contains(L"integrity_client"));
}

// Saves without loading anything first, so the output shows the defaults. Optional keys are absent
// altogether, while unset addresses still appear as self-closing elements.
TEST_F(ConfigFileTest, DefaultsAreSavedWithoutTheOptionalKeys) {
  const std::string saved = Save();
  EXPECT_EQ(saved.find("auto_update_install_period"), std::string::npos);
  EXPECT_EQ(saved.find("game_title"), std::string::npos);
  // The search matches substrings, so it rules out install_mode_enabled too.
  EXPECT_EQ(saved.find("install_mode"), std::string::npos);
  EXPECT_NE(saved.find("\t<options>default</options>\r\n"), std::string::npos);
  EXPECT_NE(saved.find("\t<stats_service_url/>\r\n"), std::string::npos);
  EXPECT_NE(saved.find("\t<patch_info_urls/>\r\n"), std::string::npos);
  EXPECT_NE(saved.find("\t<supported_chains>f0</supported_chains>\r\n"), std::string::npos);
  EXPECT_NE(saved.find("\t<client_ver>unknown</client_ver>\r\n"), std::string::npos);
  EXPECT_EQ(saved.find("locale_ver"), std::string::npos);  // only parts of available chains
}

// Covers numbers that parse but lie outside the accepted range. They are dropped without a
// warning, unlike text that is not a number, which the next test covers.
TEST_F(ConfigFileTest, ValuesOutsideTheirRangeKeepTheValueInForce) {
  // Refused here are 4 for the transport, 1 connection, port 70000 (above 65535), a speed limit of
  // 1023 (one below the smallest accepted) and scaling 9. The concurrency keys are valid: the
  // general one gives 4, and the SSD key gives 6 for that disk type.
  ASSERT_EQ(Load(Info("<launcher_transport>4</launcher_transport><connections_limit>1</connections_limit>"
                      "<torrent_ports_begin>70000</torrent_ports_begin><downloading_speed_limit>1023"
                      "</downloading_speed_limit><window_scaling>9</window_scaling><max_concurrency>4</max_concurrency>"
                      "<max_concurrency_ssd>6</max_concurrency_ssd>")),
            1);
  auto config = Config();
  // Nothing was loaded before, so the values in force are the defaults: 3, 200, 6881, 0 and 1.
  EXPECT_EQ(config->settings.GetLauncherTransport(), 3);
  EXPECT_EQ(config->settings.GetConnectionsLimit(), 200);
  EXPECT_EQ(config->settings.GetTorrentPortsBegin(), 6881);
  EXPECT_EQ(config->settings.GetDownloadingSpeedLimit(), 0u);
  EXPECT_EQ(config->settings.GetWindowScaling(), 1);
  EXPECT_EQ(config->settings.GetMaxConcurrencyHdd(), 4);
  EXPECT_EQ(config->settings.GetMaxConcurrencySsd(), 6);
  EXPECT_EQ(log_.Count(L"WARNING:"), 0);

  // Limits at the edges of the range: 1024 is accepted and so is 1023998976, which is 999999 *
  // 1024. One more is refused, and the third row then expects what the second row left behind, so
  // the order of the rows matters. Zero is accepted although it lies below 1024.
  const struct {
    const char* limit;
    std::uint32_t expected;
  } limits[] = {{"1024", 1024}, {"1023998976", 1023998976}, {"1023998977", 1023998976}, {"0", 0}};
  for (const auto& c : limits) {
    Load(Info(std::string("<downloading_speed_limit>") + c.limit + "</downloading_speed_limit>"));
    EXPECT_EQ(Config()->settings.GetDownloadingSpeedLimit(), c.expected) << c.limit;
  }
  // Zero is a valid first port, so it replaces the default rather than being skipped like 70000
  // above.
  Load(Info("<connections_limit>500</connections_limit><torrent_ports_begin>0</torrent_ports_begin>"));
  EXPECT_EQ(Config()->settings.GetConnectionsLimit(), 500);
  EXPECT_EQ(Config()->settings.GetTorrentPortsBegin(), 0);
}

// Message texts are matched word for word, including the trailing CRLF, so rewording one in the
// reader means changing it here too.
TEST_F(ConfigFileTest, WarningsOfTheReader) {
  // Four malformed values, one per kind of message: scaling has its own text, lists and numbers
  // name the node in two different path styles, and an unknown option is quoted by itself.
  Load(Info("<window_scaling>abc</window_scaling><auto_update_delays>600;x</auto_update_delays>"
            "<options>turbo</options><seeding_mode>yes</seeding_mode>"));
  EXPECT_TRUE(log_.Has(L"WARNING:\tScaling is not integer, scaling resetted to default value\r\n"));
  EXPECT_TRUE(log_.Has(L"WARNING:\tNode /info/auto_update_delays has not a correct type in SorvoLauncher.cfg\r\n"));
  EXPECT_TRUE(log_.Has(L"WARNING:\tValue turbo in tag /info/options of SorvoLauncher.cfg is unknown\r\n"));
  EXPECT_TRUE(log_.Has(L"WARNING:\tNode #document\\info\\seeding_mode has not a correct type in SorvoLauncher.cfg\r\n"));
  EXPECT_EQ(Config()->settings.GetWindowScaling(), 1);
  // One bad item discards the entire list: the valid 600 in front of "x" is not kept and the
  // default delays remain.
  EXPECT_EQ(Config()->Fields().autoUpdateDelays, (std::vector<std::int32_t>{3600, 7200, 14400, 43200}));

  log_.Clear();
  // Spaces separate options here, while the saved form uses semicolons. Only the unknown part
  // "ghost" is dropped; the words on both sides of it survive, and the text starts with "default"
  // although the input does not contain it.
  Load(Info("<options>apply_updates integrity_ghost integrity_client</options>"));
  EXPECT_TRUE(log_.Has(L"WARNING:\tValue integrity_ghost in tag /info/options of SorvoLauncher.cfg is invalid "
                       L"integrity option: 'integrity_ghost' is not an integrity started option \r\n"));
  EXPECT_EQ(Config()->settings.GetOptions().ToString(), L"default;apply_updates;integrity_client");

  // Options made of an unknown word only: the warning, and every bit and
  // name read before is gone.
  log_.Clear();
  Load(Info("<options>turbo</options>"));
  EXPECT_EQ(log_.Count(L"WARNING:\tValue turbo in tag /info/options of SorvoLauncher.cfg is unknown\r\n"), 1);
  EXPECT_EQ(Config()->settings.GetOptions().ToString(), L"default");
  // "default" is the text for an empty set of options, so the bits are 0 even though ToString
  // returns something.
  EXPECT_EQ(Config()->settings.GetOptions().Get(), 0u);
  EXPECT_FALSE(Config()->settings.GetOptions().HasIntegrityOptions());

  EXPECT_EQ(Load("not xml"), 0);
  EXPECT_TRUE(log_.Has(L"WARNING:\tConfiguration file is not a valid xml document: SorvoLauncher.cfg\r\n"));
}

TEST_F(ConfigFileTest, PeriodsAndOptionalKeys) {
  Load(Info("<auto_update_install_period>3600</auto_update_install_period>"));
  // With no check period in the file, the install period of 3600 serves as the check period too.
  EXPECT_EQ(Config()->settings.GetAutoUpdateCheckPeriod(), 3600);
  std::string saved = Save();
  EXPECT_NE(saved.find("<auto_update_install_period>3600</auto_update_install_period>"), std::string::npos);
  // The derived check period is not written back; only the key that was given appears, and a later
  // load derives the other again.
  EXPECT_EQ(saved.find("auto_update_check_period"), std::string::npos);

  // Lists may mix commas, semicolons and spaces. The writer settles on semicolons for the delays,
  // and repeated languages keep their first position, so "en ru en" becomes en, ru.
  Load(Info("<auto_update_delays>600, 1200;2400</auto_update_delays><supported_langs>en ru en</supported_langs>"));
  EXPECT_EQ(Config()->Fields().supportedLangs, (std::vector<String>{L"en", L"ru"}));
  saved = Save();
  EXPECT_NE(saved.find("<auto_update_delays>600;1200;2400</auto_update_delays>"), std::string::npos);
}

TEST_F(ConfigFileTest, InstallModeAndOtherRoots) {
  // Naming a mode without install_mode_enabled switches the mode on, and the log records that
  // assumption.
  Load(Info("<install_mode>mini</install_mode>"));
  EXPECT_TRUE(Config()->settings.IsInstallModeEnabled());
  EXPECT_TRUE(log_.Has(L"Suppose install_mode_enabled is true."));
  // Clears the enabled flag left by the load above; otherwise the check below would see the old
  // state. The word "unknown" counts as no mode, so nothing is assumed from it.
  Reset();
  Load(Info("<install_mode>unknown</install_mode>"));
  EXPECT_FALSE(Config()->settings.IsInstallModeEnabled());

  // Another root: every key missing, only the unconditional steps act.
  Reset();
  // Set before the load to show that copying the install period to the check period does not
  // depend on a key being present: 99 ends up in both.
  Config()->settings.SetAutoUpdateInstallPeriod(99);
  EXPECT_EQ(Load("<settings><lang>fr</lang></settings>"), 1);
  EXPECT_EQ(Config()->settings.GetAutoUpdateCheckPeriod(), 99);
  // The lang element sits under another root, so "fr" is not picked up and the default stays.
  EXPECT_STREQ(Config()->settings.GetLang(), L"unknown");
  // Legacy names of keys.
  Load(Info("<content_lang>pl</content_lang><supported_content_langs>pl,cs</supported_content_langs>"
            "<supported_clients>client</supported_clients>"));
  EXPECT_STREQ(Config()->settings.GetLang(), L"pl");
  EXPECT_EQ(Config()->Fields().supportedLangs, (std::vector<String>{L"pl", L"cs"}));
  // The older key with the value "client" leads to chain f0, the same one the defaults select.
  EXPECT_EQ(Config()->GetContent().GetSelectedChainName(), L"f0");
}

// Follows the full sequence of read, load and remembering the text, because the decision to skip a
// write depends on the remembered text.
TEST_F(ConfigFileTest, AnUnchangedConfigurationIsNotWrittenAgain) {
  const String path = Path("SorvoLauncher.cfg");
  testing::WriteBytes(folder_ / "SorvoLauncher.cfg", kFullFile);
  String text;
  int exists = 0;
  ASSERT_TRUE(LauncherInfo::ReadConfigFile(path, text, &exists));
  EXPECT_EQ(exists, 1);
  ASSERT_EQ(Config()->LoadFromData(path, text), 1);
  // Hands over the text just read as the state that later saves are measured against.
  ASSERT_EQ(static_cast<LauncherInfoSingle*>(Config().Get())->SetLoadedXml(text), 1);
  struct stat before {};
  stat(path.ToUtf8().c_str(), &before);
  // With the file gone, any write would create it again, so its absence after the save proves the
  // skip. It also shows that the comparison uses the remembered text and not the disk.
  std::filesystem::remove(folder_ / "SorvoLauncher.cfg");
  Config()->SaveToFile(path.c_str());
  EXPECT_FALSE(std::filesystem::exists(folder_ / "SorvoLauncher.cfg"));  // nothing written
  // A single changed setting is enough for the file to be written again.
  Config()->settings.SetLang(L"en");
  Config()->SaveToFile(path.c_str());
  EXPECT_NE(testing::ReadBytes(folder_ / "SorvoLauncher.cfg").find("<lang>en</lang>"), std::string::npos);
}

TEST_F(ConfigFileTest, ReadingTheFile) {
  String text;
  String error;
  // 7 is neither of the expected results, so the 0 below must have been stored by the call.
  int exists = 7;
  EXPECT_FALSE(LauncherInfo::ReadConfigFile(Path("missing.cfg"), text, &exists, &error));
  EXPECT_EQ(error, L"Path not found");
  EXPECT_EQ(exists, 0);
  // A folder is at the path, yet it is reported with a different error than a missing path.
  std::filesystem::create_directories(folder_ / "folder.cfg");
  EXPECT_FALSE(LauncherInfo::ReadConfigFile(Path("folder.cfg"), text, &exists, &error));
  EXPECT_EQ(error, L"Expected path exists but not a file");
  // An empty file reads successfully and yields empty text; whether that text is a configuration
  // is decided later, when it is loaded.
  testing::WriteBytes(folder_ / "empty.cfg", "");
  EXPECT_TRUE(LauncherInfo::ReadConfigFile(Path("empty.cfg"), text, &exists, &error));
  EXPECT_EQ(exists, 1);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(LauncherInfo().LoadFromFile(Path("missing.cfg")), 0);
}

// Nesting beyond what the reader allows is treated like malformed XML, with the same result of 0
// and the same warning.
TEST_F(ConfigFileTest, AHostileFileIsNotAValidDocument) {
  const String hostile(testing::NestedXml("info", testing::kHostileLevels).c_str());
  EXPECT_EQ(Load(testing::NestedXml("info", testing::kHostileLevels)), 0);
  EXPECT_TRUE(log_.Has(L"WARNING:\tConfiguration file is not a valid xml document: SorvoLauncher.cfg\r\n"));
  auto* single = static_cast<LauncherInfoSingle*>(Config().Get());
  // A rejected text must leave the remembered one untouched, since saves are compared with it.
  const auto kept = single->GetLoadedXml();
  EXPECT_EQ(single->SetLoadedXml(hostile), 0);
  EXPECT_TRUE(single->GetLoadedXml() == kept);
}

TEST_F(ConfigFileTest, AnUnreadableFileIsAnErrorWithTheSystemText) {
  testing::WriteBytes(folder_ / "SorvoLauncher.cfg", Info("<lang>de</lang>"));
  // Root may read files regardless of their mode, so the check has to run without those rights for
  // mode 0 to have an effect.
  testing::RunUnprivileged(folder_.path(), [&] {
    ::chmod((folder_ / "SorvoLauncher.cfg").c_str(), 0);
    String text;
    String error;
    int exists = 0;
    EXPECT_FALSE(LauncherInfo::ReadConfigFile(Path("SorvoLauncher.cfg"), text, &exists, &error));
    // Finding the file needs no read permission on it, so it counts as existing although opening
    // it fails.
    EXPECT_EQ(exists, 1);
    // 0x80070005 is the Windows access-denied code in HRESULT form, followed by the system's own
    // wording.
    EXPECT_EQ(error, L"Error(0x80070005): Permission denied");
  });
}

TEST_F(ConfigFileTest, AConfigurationLockThatCannotBeTakenIsNeverIgnored) {
  // The lock lives in the runtime folder; a file in its place makes it unusable.
  testing::WriteBytes(folder_ / "not-a-folder", "x");
  testing::ScopedEnvironment runtime("VELMORA_RUNTIME_DIR", (folder_ / "not-a-folder").string());
  testing::WriteBytes(folder_ / "SorvoLauncher.cfg", Info("<lang>de</lang>"));
  // Cut off after 0x8007, the prefix shared by wrapped system errors, so the test does not depend
  // on which error the lock attempt produces.
  const String lockLine = L"ERROR:\tCan't lock the configuration file. Error(0x8007";

  String text;
  EXPECT_TRUE(LauncherInfo::ReadConfigFile(Path("SorvoLauncher.cfg"), text));  // read, but not silently
  EXPECT_EQ(log_.Count(lockLine), 1);

  // Reading goes on without the lock, but saving stops with an exception. The log was not cleared
  // in between, so the count of 2 includes the line from the read.
  EXPECT_THROW(Config()->SaveToFile(Path("SorvoLauncher.cfg").c_str()), UsrException);
  EXPECT_EQ(log_.Count(lockLine), 2);
  EXPECT_TRUE(log_.Has(L"ERROR:\tSave config file: path=\"" + Path("SorvoLauncher.cfg") + L"\"\r\n"));
  EXPECT_EQ(testing::ReadBytes(folder_ / "SorvoLauncher.cfg"), Info("<lang>de</lang>"));  // not written unlocked
}

TEST_F(ConfigFileTest, SaveFailuresAndTheLaunchCounter) {
  // A folder that is not empty cannot be replaced by a file, which forces the save to fail even
  // for a privileged user.
  std::filesystem::create_directories(folder_ / "blocked.cfg" / "inside");
  // Caught by hand because the message and the file carried by the exception are checked; FAIL
  // covers a save that returns normally.
  try {
    Config()->SaveToFile(Path("blocked.cfg").c_str());
    FAIL();
  } catch (const UsrException& e) {
    EXPECT_EQ(e.Message(), L"Save config file");
    EXPECT_EQ(String(e.GetFile()), Path("blocked.cfg"));
  }
  EXPECT_TRUE(log_.Has(L"ERROR:\tSave config file: path=\"" + Path("blocked.cfg") + L"\"\r\n"));

  Config()->settings.SetLaunchCount(42);
  Save();
  // A new object sees 42 without loading any file, because the counter is kept in the registry and
  // not in the configuration file.
  EXPECT_EQ(LauncherInfo().settings.GetLaunchCount(), 42);
  platform::RegistryKey key;
  ASSERT_TRUE(key.Create(L"Software\\Velmora\\sorvo\\Launcher\\", platform::reg::KEY_WRITE));
  // Written straight to the registry to get past the setter. Reading then limits 123456 to 10000.
  ASSERT_TRUE(key.SetValue(L"launch_count", platform::RegistryValue::Dword(123456)));
  EXPECT_EQ(LauncherInfo().settings.GetLaunchCount(), 10000);
}

}  // namespace
}  // namespace zm::utils
