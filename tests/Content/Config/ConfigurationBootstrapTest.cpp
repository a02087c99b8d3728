#include "Content/Config/ConfigurationBootstrap.h"

#include <gtest/gtest.h>

#include "Content/Config/LauncherInfo.h"
#include "Base/Errors/Exception.h"
#include "support/GlobalConfig.h"
#include "support/LocalizedTexts.h"

namespace zm::utils {
namespace {

class ConfigurationBootstrapTest : public testing::GlobalConfigTest {
 protected:
  void WriteConfig(const std::string& keys, const char* name = "SorvoLauncher.cfg") {
    testing::WriteBytes(folder_ / name, "<info version=\"3.4\">" + keys + "</info>");
  }
  bool Load(const wchar_t* commandLine) {
    options_.Parse(commandLine);
    bootstrap_ = std::make_unique<ConfigurationBootstrap>(options_);
    log_.Clear();
    return bootstrap_->LoadConfiguration();
  }

  CommandLineOptions options_;
  std::unique_ptr<ConfigurationBootstrap> bootstrap_;
};

TEST_F(ConfigurationBootstrapTest, FileAndDefaults) {
  EXPECT_TRUE(Load(L""));
  EXPECT_TRUE(log_.Has(L"\t\tLoading configuration...\r\n"));
  EXPECT_TRUE(log_.Has(L"WARNING:\tMissing file. Using configuration defaults\r\n"));
  EXPECT_EQ(Config()->GetContent().GetSelectedChainName(), L"f0");

  WriteConfig("<lang>de</lang><supported_chains>f0,f4</supported_chains>");
  EXPECT_TRUE(Load(L""));
  EXPECT_STREQ(Config()->settings.GetLang(), L"de");
  EXPECT_TRUE(log_.Has(L"\t\tProcess configuration file: '" + String((folder_ / "SorvoLauncher.cfg").c_str()) +
                       L"'\r\n"));

  testing::WriteBytes(folder_ / "SorvoLauncher.cfg", "not xml");
  EXPECT_TRUE(Load(L""));
  EXPECT_TRUE(log_.Has(L"WARNING:\tUsing configuration defaults\r\n"));

  std::filesystem::remove(folder_ / "SorvoLauncher.cfg");
  std::filesystem::create_symlink(folder_ / "gone", folder_ / "SorvoLauncher.cfg");
  EXPECT_FALSE(Load(L""));
  EXPECT_TRUE(log_.Has(L"ERROR:\tConfiguration file loading failed. 'Error(0x80070002): "));
}

// Defaults are saved over a file they replaced: its text must survive beside it.
TEST_F(ConfigurationBootstrapTest, AnUnreadableFileIsKeptBesideIt) {
  const auto file = folder_ / "SorvoLauncher.cfg";
  const auto kept = folder_ / "SorvoLauncher.cfg.broken";
  const String keptLog = L"WARNING:\tConfiguration file '" + String(file.c_str()) +
                         L"' holds no configuration the launcher can read; kept as '" + String(kept.c_str()) + L"'\r\n";
  for (const std::string& text : {std::string("<info version=\"3.4\"><patch_info_urls>http://a"),
                                  std::string(), std::string("<info version=\"3.4\"><lang>de</lang></inf>")}) {
    SCOPED_TRACE(text);
    testing::WriteBytes(file, text);
    EXPECT_TRUE(Load(L""));
    EXPECT_TRUE(log_.Has(keptLog));
    EXPECT_EQ(testing::ReadBytes(kept), text);
    EXPECT_EQ(testing::ReadBytes(file), text);
  }

  // Nothing is lost when no copy can be made: the start-up stops instead.
  std::filesystem::remove(kept);
  std::filesystem::create_directory(kept);
  std::filesystem::create_directory(kept / "in the way");
  testing::WriteBytes(file, "not xml");
  EXPECT_FALSE(Load(L""));
  EXPECT_TRUE(log_.Has(L"ERROR:\tConfiguration file '" + String(file.c_str()) + L"' could not be kept as '" +
                       String(kept.c_str()) + L"': "));

  // A readable file leaves an old copy alone.
  std::filesystem::remove_all(kept);
  testing::WriteBytes(kept, "older");
  WriteConfig("<lang>de</lang>");
  EXPECT_TRUE(Load(L""));
  EXPECT_EQ(testing::ReadBytes(kept), "older");
  EXPECT_EQ(log_.Count(L"kept as"), 0);
}

TEST_F(ConfigurationBootstrapTest, OptionsThatChangeSettings) {
  WriteConfig("<supported_chains>f0,f4</supported_chains>");
  EXPECT_TRUE(Load(L"launcher -switch_to f4 -resources mini -select_auto_update 2 -integrity_client -protocol 1"));
  auto config = Config();
  EXPECT_EQ(config->GetContent().GetSelectedChainName(), L"f4");
  EXPECT_TRUE(bootstrap_->SaveAppTypeFile());
  EXPECT_STREQ(config->settings.GetInstallMode(), L"mini");
  EXPECT_TRUE(config->settings.IsInstallModeEnabled());
  EXPECT_STREQ(config->settings.GetLang(), L"");
  EXPECT_EQ(config->Fields().autoUpdate, 2u);
  EXPECT_TRUE(config->settings.GetOptions().Contains(L"integrity_client"));
  EXPECT_TRUE(bootstrap_->IsValidSpecification());
  EXPECT_TRUE(log_.Has(L"\t\tApplying -switch_to f4 option\r\n"));
  EXPECT_TRUE(log_.Has(L"\t\tApplying -select_auto_update install(2) option\r\n"));
  EXPECT_EQ(log_.Count(L"WARNING:"), 0);
}

TEST_F(ConfigurationBootstrapTest, BadValuesAreLoggedAndIgnored) {
  EXPECT_TRUE(Load(L"-select_target ultra -select_auto_update -1 -integrity_ghost -protocol 2 -session_id xyz "
                   L"-Background -switch_to -commit 1 2"));
  EXPECT_TRUE(log_.Has(L"WARNING:\tTarget value 'ultra' does not suit any supported chain\r\n"));
  EXPECT_TRUE(log_.Has(L"WARNING:\tReceived invalid -select_auto_update option (-1)\r\n"));
  EXPECT_TRUE(log_.Has(L"WARNING:\tReceived invalid integrity option: 'ghost' is not declarated as a part name\r\n"));
  EXPECT_TRUE(log_.Has(L"ERROR:\tReceived invalid -protocol option (2) \r\n"));
  EXPECT_TRUE(log_.Has(L"ERROR:\tReceived invalid -session_id option (xyz) \r\n"));
  EXPECT_TRUE(log_.Has(L"WARNING:\tReceived empty -switch_to option\r\n"));
  EXPECT_TRUE(log_.Has(L"WARNING:\tReceived excessive -commit option parameters, only 1 is used\r\n"));
  EXPECT_TRUE(log_.Has(L"WARNING:\tUnknown command line options: -Background; \r\n"));
  EXPECT_FALSE(bootstrap_->IsValidSpecification());
  EXPECT_EQ(Config()->Fields().autoUpdate, 0u);

  EXPECT_TRUE(Load(L"-session_id 0123456789abcdef0123456789ABCDEF"));
  EXPECT_EQ(bootstrap_->SessionId(), L"0123456789ABCDEF0123456789ABCDEF");
  // One digit short, one too many, one that is not hexadecimal.
  for (const wchar_t* bad : {L"0123456789ABCDEF0123456789ABCDE", L"0123456789ABCDEF0123456789ABCDEF0",
                             L"0123456789ABCDEF0123456789ABCDEG"}) {
    EXPECT_TRUE(Load((String(L"-session_id ") + bad).c_str()));
    EXPECT_EQ(bootstrap_->SessionId(), L"") << bad;
    EXPECT_TRUE(log_.Has(String(L"ERROR:\tReceived invalid -session_id option (") + bad + L") \r\n")) << bad;
  }
}

TEST_F(ConfigurationBootstrapTest, RestartArgumentsAreCheckedWhereTheyArrive) {
  testing::LoadBuiltInTexts();
  for (const wchar_t* good : {L"1", L"1.2.3.4", L"0.0.10"}) {
    ASSERT_TRUE(Load((String(L"-commit ") + good).c_str()));
    EXPECT_EQ(bootstrap_->CommitVersion(), good);
    EXPECT_EQ(log_.Count(L"ERROR:"), 0);
  }
  for (const wchar_t* bad : {L"1.2a", L"1,2", L"../../x", L"1.2;x", L"\"\"", L"x\"-chains\"/tmp/x.xml"}) {
    ASSERT_TRUE(Load((String(L"-commit ") + bad).c_str()));
    EXPECT_EQ(bootstrap_->CommitVersion(), L"") << String(bad).ToUtf8();
    EXPECT_EQ(log_.Count(L"ERROR:\tReceived invalid -commit option ("), 1) << String(bad).ToUtf8();
  }

  const struct {
    const wchar_t* commandLine;
    const wchar_t* language;  // stored; nullptr: refused, nothing stored
  } languages[] = {
      {L"-resources mini de", L"de"},
      {L"-resources mini", L""},
      {L"-resources mini xx", nullptr},
      {L"-resources mini ../../en", nullptr},
      {L"-resources mini en&x=1", nullptr},
  };
  WriteConfig("<lang>ru</lang>");
  ASSERT_TRUE(Load(L""));
  const String mode = Config()->settings.GetInstallMode();
  ASSERT_NE(mode, L"mini");
  ASSERT_FALSE(Config()->settings.IsInstallModeEnabled());
  for (const auto& c : languages) {
    SCOPED_TRACE(String(c.commandLine).ToUtf8());
    ASSERT_TRUE(Load(c.commandLine));
    EXPECT_STREQ(Config()->settings.GetLang(), c.language ? c.language : L"ru");
    EXPECT_EQ(String(Config()->settings.GetInstallMode()), c.language ? String(L"mini") : mode);
    EXPECT_EQ(Config()->settings.IsInstallModeEnabled(), c.language != nullptr);
    EXPECT_EQ(log_.Count(L"ERROR:\tReceived invalid -resources option language ("), c.language ? 0 : 1);
  }
}

TEST_F(ConfigurationBootstrapTest, ThePendingUpdateCopy) {
  WriteConfig("<lang>de</lang>");
  WriteConfig("<lang>fr</lang>", "SorvoLauncher.cfg.update");
  ASSERT_TRUE(Load(L""));
  EXPECT_FALSE(bootstrap_->ApplyConfigUpdate());
  EXPECT_STREQ(Config()->settings.GetLang(), L"de");

  ASSERT_TRUE(Load(L"-commit 1.0.0.7"));
  EXPECT_TRUE(bootstrap_->ApplyConfigUpdate());
  EXPECT_STREQ(Config()->settings.GetLang(), L"fr");
  EXPECT_TRUE(std::filesystem::exists(folder_ / "SorvoLauncher.cfg.update"));

  testing::WriteBytes(folder_ / "SorvoLauncher.cfg.update", "broken");
  ASSERT_TRUE(Load(L"-commit 1.0.0.7"));
  EXPECT_THROW(bootstrap_->ApplyConfigUpdate(), UsrException);
}

TEST_F(ConfigurationBootstrapTest, LanguageChoice) {
  testing::LoadBuiltInTexts();
  WriteConfig("<lang>xx</lang><supported_langs>ru,de</supported_langs>");
  ASSERT_TRUE(Load(L""));
  bootstrap_->FilterLanguages(L"SorvoLauncher.cfg");
  EXPECT_STREQ(Config()->settings.GetLang(), L"ru");
}

}  // namespace
}  // namespace zm::utils
