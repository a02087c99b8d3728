/*
 * Runs the start-up sequence that combines a configuration file with command line options, and
 * checks the resulting settings and log lines. Each Load parses a command line, builds a new
 * bootstrap object from it and lets that object read the file in the test folder. Settings land in
 * the shared configuration, so they can be inspected there, while values such as the session id
 * and the commit version are asked of the bootstrap object. FilterLanguages and ApplyConfigUpdate
 * are separate steps that the tests call after a load.
 */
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
  // The default name is the file that LoadConfiguration reads; the second parameter lets a test
  // place the update copy beside it.
  void WriteConfig(const std::string& keys, const char* name = "SorvoLauncher.cfg") {
    testing::WriteBytes(folder_ / name, "<info version=\"3.4\">" + keys + "</info>");
  }
  // Options are parsed before the bootstrap object is built from them. The log is cleared last, so
  // a test sees only what LoadConfiguration itself reports. The shared configuration is not reset
  // here.
  bool Load(const wchar_t* commandLine) {
    options_.Parse(commandLine);
    bootstrap_ = std::make_unique<ConfigurationBootstrap>(options_);
    log_.Clear();
    return bootstrap_->LoadConfiguration();
  }

  // Declared before bootstrap_, so it is destroyed after the object built from it.
  CommandLineOptions options_;
  std::unique_ptr<ConfigurationBootstrap> bootstrap_;
};

// A missing file is a normal first start and succeeds with defaults, but a file that is present
// and cannot be opened fails the load.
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

  // The name must be free first, since creating a symlink over an existing entry fails.
  std::filesystem::remove(folder_ / "SorvoLauncher.cfg");
  // The link itself exists but its target does not. That is not treated as a missing file: the
  // load fails with 0x80070002, the file-not-found code.
  std::filesystem::create_symlink(folder_ / "gone", folder_ / "SorvoLauncher.cfg");
  EXPECT_FALSE(Load(L""));
  EXPECT_TRUE(log_.Has(L"ERROR:\tConfiguration file loading failed. 'Error(0x80070002): "));
}

// A file whose text cannot be loaded fails the load as one that cannot be
// read: what it holds is the installation's, and nothing may replace it.
TEST_F(ConfigurationBootstrapTest, AFileItCannotLoadFailsTheLoad) {
  const auto file = folder_ / "SorvoLauncher.cfg";
  // The four texts are a document cut off in the middle, an empty file, a wrong closing tag and
  // plain text.
  for (const std::string& text : {std::string("<info version=\"3.4\"><patch_info_urls>http://a"), std::string(),
                                  std::string("<info version=\"3.4\"><lang>de</lang></inf>"), std::string("not xml")}) {
    SCOPED_TRACE(text);
    testing::WriteBytes(file, text);
    EXPECT_FALSE(Load(L""));
    EXPECT_TRUE(log_.Has(L"ERROR:\tConfiguration file loading failed. 'Not a configuration document'\r\n"));
    // Tells this failure apart from the missing-file path, which continues with defaults.
    EXPECT_EQ(log_.Count(L"Using configuration defaults"), 0);
    EXPECT_EQ(testing::ReadBytes(file), text);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "SorvoLauncher.cfg.broken"));
  }
}

TEST_F(ConfigurationBootstrapTest, OptionsThatChangeSettings) {
  WriteConfig("<supported_chains>f0,f4</supported_chains>");
  EXPECT_TRUE(Load(L"launcher -switch_to f4 -resources mini -select_auto_update 2 -integrity_client -protocol 1"));
  auto config = Config();
  EXPECT_EQ(config->GetContent().GetSelectedChainName(), L"f4");
  EXPECT_TRUE(bootstrap_->SaveAppTypeFile());
  EXPECT_STREQ(config->settings.GetInstallMode(), L"mini");
  EXPECT_TRUE(config->settings.IsInstallModeEnabled());
  // "-resources mini" carries no language after the mode, so the language becomes empty until the
  // filter picks one.
  EXPECT_STREQ(config->settings.GetLang(), L"");
  EXPECT_EQ(config->Fields().autoUpdate, 2u);
  EXPECT_TRUE(config->settings.GetOptions().Contains(L"integrity_client"));
  EXPECT_TRUE(bootstrap_->IsValidSpecification());
  EXPECT_TRUE(log_.Has(L"\t\tApplying -switch_to f4 option\r\n"));
  // The number is logged in the form that AutoUpdateTypeToString gives, 2 as install(2).
  EXPECT_TRUE(log_.Has(L"\t\tApplying -select_auto_update install(2) option\r\n"));
  EXPECT_EQ(log_.Count(L"WARNING:"), 0);
}

TEST_F(ConfigurationBootstrapTest, BadValuesAreLoggedAndIgnored) {
  // A bad option does not fail the load. The -1 is taken as the value of -select_auto_update,
  // whereas -switch_to is followed directly by another option and therefore counts as empty.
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
  // An id is 32 hexadecimal digits in either case and is stored in upper case.
  EXPECT_EQ(bootstrap_->SessionId(), L"0123456789ABCDEF0123456789ABCDEF");
  // One digit short, one too many, one that is not hexadecimal.
  for (const wchar_t* bad : {L"0123456789ABCDEF0123456789ABCDE", L"0123456789ABCDEF0123456789ABCDEF0",
                             L"0123456789ABCDEF0123456789ABCDEG"}) {
    EXPECT_TRUE(Load((String(L"-session_id ") + bad).c_str()));
    // A rejected id leaves an empty string, not the one accepted by an earlier load, because each
    // Load builds a new object.
    EXPECT_EQ(bootstrap_->SessionId(), L"") << bad;
    EXPECT_TRUE(log_.Has(String(L"ERROR:\tReceived invalid -session_id option (") + bad + L") \r\n")) << bad;
  }
}

TEST_F(ConfigurationBootstrapTest, RestartArgumentsAreCheckedWhereTheyArrive) {
  // The language filter further down needs the localised texts to know which languages exist.
  testing::LoadBuiltInTexts();
  // Accepted versions consist of digits and dots, from a single number to four groups.
  for (const wchar_t* good : {L"1", L"1.2.3.4", L"0.0.10"}) {
    ASSERT_TRUE(Load((String(L"-commit ") + good).c_str()));
    EXPECT_EQ(bootstrap_->CommitVersion(), good);
    EXPECT_EQ(log_.Count(L"ERROR:"), 0);
  }
  // Letters, commas, semicolons, slashes, quotes and an empty value are refused, and the version
  // is then empty while the load still succeeds.
  for (const wchar_t* bad : {L"1.2a", L"1,2", L"../../x", L"1.2;x", L"\"\"", L"x\"-chains\"/tmp/x.xml"}) {
    ASSERT_TRUE(Load((String(L"-commit ") + bad).c_str()));
    EXPECT_EQ(bootstrap_->CommitVersion(), L"") << String(bad).ToUtf8();
    EXPECT_EQ(log_.Count(L"ERROR:\tReceived invalid -commit option ("), 1) << String(bad).ToUtf8();
  }

  // Stored as given, the language too: the language filter replaces one
  // the localised texts do not know before anything uses it.
  WriteConfig("<lang>ru</lang><supported_langs>ru,de</supported_langs>");
  ASSERT_TRUE(Load(L""));
  // Establishes that the file alone does not give mini or switch the mode on, so the checks in the
  // loop can be credited to the option.
  ASSERT_NE(String(Config()->settings.GetInstallMode()), L"mini");
  ASSERT_FALSE(Config()->settings.IsInstallModeEnabled());
  // Pairs the language on the command line with the one left after filtering. Anything not known
  // ends as ru, the first supported language, and so does leaving the language out (nullptr).
  const struct {
    const wchar_t* language;
    const wchar_t* filtered;
  } languages[] = {{L"de", L"de"}, {nullptr, L"ru"}, {L"xx", L"ru"}, {L"../../en", L"ru"}, {L"en&x=1", L"ru"}};
  for (const auto& c : languages) {
    const String commandLine = String(L"-resources mini ") + (c.language ? c.language : L"");
    SCOPED_TRACE(commandLine.ToUtf8());
    ASSERT_TRUE(Load(commandLine.c_str()));
    EXPECT_STREQ(Config()->settings.GetLang(), c.language ? c.language : L"");
    EXPECT_STREQ(Config()->settings.GetInstallMode(), L"mini");
    EXPECT_TRUE(Config()->settings.IsInstallModeEnabled());
    EXPECT_EQ(log_.Count(L"ERROR:"), 0);
    bootstrap_->FilterLanguages(L"SorvoLauncher.cfg");
    EXPECT_STREQ(Config()->settings.GetLang(), c.filtered);
    EXPECT_STREQ(Config()->settings.GetInstallMode(), L"mini");
  }
}

TEST_F(ConfigurationBootstrapTest, ThePendingUpdateCopy) {
  WriteConfig("<lang>de</lang>");
  WriteConfig("<lang>fr</lang>", "SorvoLauncher.cfg.update");
  ASSERT_TRUE(Load(L""));
  // The update copy is ignored unless -commit was given, even when the file is there.
  EXPECT_FALSE(bootstrap_->ApplyConfigUpdate());
  EXPECT_STREQ(Config()->settings.GetLang(), L"de");

  ASSERT_TRUE(Load(L"-commit 1.0.0.7"));
  EXPECT_TRUE(bootstrap_->ApplyConfigUpdate());
  EXPECT_STREQ(Config()->settings.GetLang(), L"fr");
  // Applying the copy does not remove it.
  EXPECT_TRUE(std::filesystem::exists(folder_ / "SorvoLauncher.cfg.update"));

  testing::WriteBytes(folder_ / "SorvoLauncher.cfg.update", "broken");
  ASSERT_TRUE(Load(L"-commit 1.0.0.7"));
  // A damaged copy raises an exception here instead of returning false, which is the answer when
  // there is nothing to apply.
  EXPECT_THROW(bootstrap_->ApplyConfigUpdate(), UsrException);
}

TEST_F(ConfigurationBootstrapTest, LanguageChoice) {
  testing::LoadBuiltInTexts();
  WriteConfig("<lang>xx</lang><supported_langs>ru,de</supported_langs>");
  ASSERT_TRUE(Load(L""));
  // The unknown "xx" from the file is replaced by the first supported language, the same rule as
  // for a language from the command line.
  bootstrap_->FilterLanguages(L"SorvoLauncher.cfg");
  EXPECT_STREQ(Config()->settings.GetLang(), L"ru");
}

}  // namespace
}  // namespace zm::utils
