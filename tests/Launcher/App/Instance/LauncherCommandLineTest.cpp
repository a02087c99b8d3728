// The launcher's command line: how it splits, which mode it chooses, which
// starts wait for a running launcher, and what its options do to the
// configuration at start.

#include <gtest/gtest.h>

#include "Content/Config/ConfigurationBootstrap.h"
#include "Launcher/App/Instance/LauncherCommandLine.h"
#include "support/GlobalConfig.h"

namespace {

using zm::String;

// Position in the line does not decide the mode: opening ports outranks checking for updates,
// which outranks background. So "-background -check_updates" checks for updates, and adding
// "-openports" at either end would open ports.
TEST(LauncherCommandLineTest, TheFirstModeSwitchWins) {
  const struct {
    const wchar_t* line;
    RunMode mode;
  } cases[] = {
      {L"", RUN_MODE_NORMAL},
      {L"-background", RUN_MODE_BACKGROUND},
      {L"-check_updates -protocol 1", RUN_MODE_CHECK_UPDATES},
      {L"-background -check_updates", RUN_MODE_CHECK_UPDATES},
      {L"-check_updates -openports", RUN_MODE_OPEN_PORTS},
      {L"-openports -background -check_updates", RUN_MODE_OPEN_PORTS},
      // Names are compared with their case; a value is no switch.
      {L"-Background", RUN_MODE_NORMAL},
      {L"-protocol -background", RUN_MODE_BACKGROUND},
      {L"-protocol \"-background\"", RUN_MODE_NORMAL},
      {L"program -check_updatesx", RUN_MODE_NORMAL},
  };
  // A switch must match as a whole word, so "-check_updatesx" leaves the mode normal. An unquoted
  // word with a dash starts a new option even where a value could stand, while the same word in
  // quotes stays the value of "-protocol".
  for (const auto& c : cases) {
    EXPECT_EQ(RunModeFromCommandLine(CommandLineOptions(c.line)), c.mode) << String(c.line).ToUtf8();
  }
}

// A queueing start waits for the running launcher instead of giving up. "-commit" queues even
// without its version, and an integrity order may carry one dash or two.
TEST(LauncherCommandLineTest, RestartsCommitsAndIntegrityOrdersQueue) {
  const struct {
    const wchar_t* line;
    bool queues;
  } cases[] = {
      {L"", false},
      {L"-background", false},
      {L"-restart", true},
      {L"-session_id 0123456789ABCDEF0123456789ABCDEF -restart", true},
      {L"-commit 1.2.3.4", true},
      {L"-commit", true},
      {L"-integrity_client", true},
      {L"--integrity_locale", true},
      // Only the form counts: the part is judged later.
      {L"-integrity_nopart", true},
      {L"-integrity_default_client", true},
      {L"-integrity_client_started", false},
      {L"-integrity", false},
      {L"-Restart", false},
  };
  // The near misses hold the limits of the integrity form: "-integrity" alone names no part, and
  // "-integrity_client_started" does not count although it begins like a real order.
  for (const auto& c : cases) {
    EXPECT_EQ(QueuesBehindRunningInstance(CommandLineOptions(c.line)), c.queues) << String(c.line).ToUtf8();
  }
}

class LauncherOptionsTest : public zm::testing::GlobalConfigTest {
 protected:
  // Loads the configuration with the command line; the log lines it wrote.
  std::vector<std::wstring> Load(const wchar_t* line) {
    // The bootstrap is built on these options and asked for its verdicts before both go out of
    // scope, so the results are copied into the fixture's fields.
    CommandLineOptions options(line);
    zm::utils::ConfigurationBootstrap bootstrap(options);
    // Cleared after the bootstrap is constructed, so the returned lines come from the loading
    // alone.
    log_.Clear();
    // Loading is expected to succeed for every line passed here, even one with a bad option or an
    // invalid specification; those show up in the log or in the two verdicts below.
    EXPECT_TRUE(bootstrap.LoadConfiguration());
    manual_ = bootstrap.ManualIntegrityLaunch();
    valid_ = bootstrap.IsValidSpecification();
    return log_.Lines();
  }
  // Both verdicts are overwritten by each Load, so they describe the latest command line only.
  bool manual_ = false;
  bool valid_ = true;
};

TEST_F(LauncherOptionsTest, EachOptionWithItsWords) {
  const struct {
    const wchar_t* line;
    // Parts of log text that must appear, and below them parts that must not. An empty list checks
    // nothing.
    std::vector<std::wstring> words;
    std::vector<std::wstring> absent;
  } cases[] = {
      // Values before the first option belong to nothing; repeats collect.
      {L"path/SorvoLauncher -commit 1.0 -commit 2.0",
       {L"Received excessive -commit option parameters, only 1 is used"},
       {L"Unknown command line options"}},
      {L"-select_auto_update -1", {L"Received invalid -select_auto_update option (-1)"}, {}},
      {L"-select_auto_update 2", {L"Applying -select_auto_update install(2) option"}, {}},
      {L"-Background -x 5", {L"Unknown command line options: -Background; -x; "}, {}},
      {L"-restart -postinstall -background -openports -check_updates", {}, {L"Unknown command line options"}},
      {L"-session_id", {L"Received empty -session_id option"}, {}},
      {L"-session_id nothex", {L"Received invalid -session_id option (nothex) "}, {}},
      {L"-protocol 1 2", {L"Received excessive -protocol option parameters, only 1 is used"}, {}},
      {L"-switch_to", {L"Received empty -switch_to option"}, {}},
      {L"-select_target nowhere", {L"Target value 'nowhere' does not suit any supported chain"}, {}},
      {L"-resources mini en extra", {L"Received excessive -resources option parameters, only 2 is used"}, {}},
      {L"-integrity_nopart", {L"Received invalid integrity option: "}, {L"Unknown command line options"}},
      {L"-integrity_client value", {L"Received excessive -integrity_client option parameters, none used"}, {}},
  };
  // Repeated options pool their values: "-commit 1.0 -commit 2.0" counts as two values for an
  // option that takes one, hence the "excessive" line. A known option with a bad value is reported
  // as invalid and not as unknown, as "-integrity_nopart" shows.
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.line).ToUtf8());
    Reset();
    const std::vector<std::wstring> lines = Load(c.line);
    std::wstring all;
    // The lines are joined so that a phrase is found, or ruled out, wherever in the log it was
    // written.
    for (const std::wstring& line : lines) all += line;
    for (const std::wstring& word : c.words) EXPECT_NE(all.find(word), std::wstring::npos) << String(word).ToUtf8();
    for (const std::wstring& word : c.absent) EXPECT_EQ(all.find(word), std::wstring::npos) << String(word).ToUtf8();
  }
}

TEST_F(LauncherOptionsTest, AProtocolOtherThanOneIsAnInvalidSpecification) {
  // Only a value that is present and differs from 1 spoils the specification; a bare "-protocol"
  // is as valid as none at all.
  for (const auto& [line, valid] : std::vector<std::pair<const wchar_t*, bool>>{
           {L"-protocol 1", true}, {L"-protocol 2", false}, {L"-protocol x", false}, {L"-protocol", true}, {L"", true}}) {
    Reset();
    Load(line);
    EXPECT_EQ(valid_, valid) << String(line).ToUtf8();
  }
}

// "-integrity_default_client" counts as a manual launch and leaves "integrity_client" in the
// settings. "-integrity_nopart" has the form that makes a start queue, yet names no valid part, so
// it is not a manual launch.
TEST_F(LauncherOptionsTest, AnIntegrityOrderIsTheUsersOwn) {
  Load(L"-integrity_default_client");
  EXPECT_TRUE(manual_);
  EXPECT_TRUE(Config()->settings.GetOptions().Contains(L"integrity_client"));
  Reset();
  Load(L"-integrity_nopart");
  EXPECT_FALSE(manual_);
  Reset();
  Load(L"-restart");
  EXPECT_FALSE(manual_);
}

}  // namespace
