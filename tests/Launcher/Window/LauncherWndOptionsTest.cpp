// The options dialog's command against the main window: each changed
// setting has its effects (a save, the update stopped or restarted, a
// delayed launcher restart, the page told), unchanged or refused values
// have none, a failed save leaves everything as it was, and the update's
// worker is never stopped while the configuration is locked.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Base/Files/LauncherPaths.h"
#include "Content/Config/ContentQueries.h"
#include "Launcher/Window/MainWindowFixture.h"
#include "Launcher/System/TrayControl.h"
#include "Update/Notices/PageNotices.h"
#include "support/ScopedEnvironment.h"

namespace {

namespace fs = std::filesystem;
using zm::String;
using Fields = std::map<std::string, std::string>;

// Fixture for the command PCMD_ON_CHANGE_OPTIONS. It posts a whole form through ChangeOptions and
// records launcher restarts in restarts_, where a test can count them.
class OptionsTest : public zm::testing::MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // A known starting language makes "ru" a real change and lets Unchanged post "en" back.
    Config()->settings.SetLang(L"en");
    window_->SetRestartHandler([this](bool apply, const std::optional<String>& version) {
      // Stores true for a restart that neither applies an update nor names a version, the one kind
      // RestartedAfterDelay accepts. Any other kind is stored as false and fails there.
      restarts_.push_back(!apply && !version.has_value());
    });
  }

  // What the dialog posts when the user changed nothing.
  Fields Unchanged() {
    // The handle lives as long as this method, so it is gone before ChangeOptions posts the
    // command.
    auto config = Config();
    const auto& settings = config->settings;
    // A stored scale of 0 is posted as 1; other values go out as they are.
    const std::int32_t step = settings.GetWindowScaling() == 0 ? 1 : settings.GetWindowScaling();
    // The two-way words fold several stored values together: auto update 2 and 3 both become
    // ENABLE, while for preloading 2 alone does. A stored 3 posted back as ENABLE must therefore
    // count as unchanged.
    return {{"downloading_speed_limit", std::to_string(settings.GetDownloadingSpeedLimit())},
            {"window_scaling_percent", std::to_string(step)},
            {"seeding_mode", settings.GetSeedingMode() == 1 ? "ENABLE" : "DISABLE"},
            {"auto_update_type", settings.GetAutoUpdateType() >= 2 ? "ENABLE" : "DISABLE"},
            {"preload_state", settings.GetPreloadState() == 2 ? "ENABLE" : "DISABLE"},
            {"torrent_port", std::to_string(settings.GetTorrentPortsBegin())},
            {"lang", String(settings.GetLang()).ToUtf8()},
            {"content", "undefined"}};
  }
  // Posts the unchanged settings with the given ones over them and waits
  // until the window has handled them.
  void ChangeOptions(const Fields& changed) {
    // The given values replace those of the same name, so a field is posted once and the form
    // stays complete. Values are not percent-encoded, so a case must not use "&" or "=" in one.
    Fields fields = Unchanged();
    for (const auto& [name, value] : changed) fields[name] = value;
    std::string body = "cmd=PCMD_ON_CHANGE_OPTIONS";
    for (const auto& [name, value] : fields) body += "&" + name + "=" + value;
    Command(body);
    Pump();
  }
  fs::path ConfigPath() const {
    return String(zm::utils::LauncherPaths::Instance().GetPaths().GetLauncherInfoFilePath()).ToUtf8();
  }
  // Tells that the file exists, not that it is new: it can show a test's first save but not a
  // second one.
  bool Saved() const { return fs::exists(ConfigPath()); }
  // The delayed restart falls due once the clock has passed 1.5 seconds.
  bool RestartedAfterDelay() {
    // At 1499 ms nothing may have happened yet; the one further millisecond makes 1500 and must
    // bring exactly one restart. A test must not move the clock between the change and this call,
    // or the first half fails.
    clock_.Advance(1499);
    Pump();
    if (!restarts_.empty()) return false;
    clock_.Advance(1);
    return PumpUntil([&] { return !restarts_.empty(); }) && restarts_.size() == 1 && restarts_[0];
  }

  std::vector<bool> restarts_;
};

// One row of the table: the state before, the fields posted over the unchanged ones, and what must
// follow. The counts are differences caused by the change, not totals.
struct EffectCase {
  const char* name;
  // When false, the update is started and then stopped again before the change.
  bool updateRunning;
  // Runs before the update starts; null when the defaults will do.
  std::function<void(zm::utils::LauncherInfo&)> before;
  Fields posted;
  bool saved;
  int stops;
  int starts;
  // Expects both the page's ShowRestartMsg and the delayed restart; when false, neither may come.
  bool restart;
  // A page function called with these arguments, when named.
  const wchar_t* pageCall;
  // Empty means the arguments are not compared, not that there must be none.
  std::vector<String> pageArguments;
  std::function<void(zm::utils::LauncherInfo&)> after;
};

// The presets store a value other than the default, so that a post leading back to the default is
// a change, or a refused post has something to preserve.
void PresetLimit(zm::utils::LauncherInfo& config) { config.settings.SetDownloadingSpeedLimit(131072); }
void PresetPreload(zm::utils::LauncherInfo& config) { config.settings.SetPreloadState(2); }
void PresetPort(zm::utils::LauncherInfo& config) { config.settings.SetTorrentPortsBegin(7000); }
// The port is captured by value, since the returned check sits in a static table and runs long
// after this call has ended.
std::function<void(zm::utils::LauncherInfo&)> ExpectPort(std::int32_t port) {
  return [port](zm::utils::LauncherInfo& config) { EXPECT_EQ(config.settings.GetTorrentPortsBegin(), port); };
}
std::function<void(zm::utils::LauncherInfo&)> ExpectLimit(std::uint32_t limit) {
  return [limit](zm::utils::LauncherInfo& config) { EXPECT_EQ(config.settings.GetDownloadingSpeedLimit(), limit); };
}

// Speed limit and preloading restart a running update in place. Seeding mode, port and language
// stop it without a new start, as the launcher restarts instead. Scale and automatic updates leave
// it alone. Unreadable numbers count as 0: "fast" gives limit 0, and port "none" gives 6881.
// Out-of-range ones are refused: "-5" keeps 131072, which is sent to the page again, and port
// 70000 keeps 6881.
const EffectCase kEffects[] = {
    {"Nothing", true, nullptr, {}, false, 0, 0, false, nullptr, {}, nullptr},
    {"SpeedLimitWhileRunning", true, nullptr, {{"downloading_speed_limit", "131072"}}, true, 1, 1, false,
     L"setOptionsDownloadingSpeedLimit", {L"131072"}, ExpectLimit(131072)},
    {"SpeedLimitWhileIdle", false, nullptr, {{"downloading_speed_limit", "131072"}}, true, 0, 0, false,
     L"setOptionsDownloadingSpeedLimit", {L"131072"}, ExpectLimit(131072)},
    {"SpeedLimitNotANumberIsUnlimited", true, PresetLimit, {{"downloading_speed_limit", "fast"}}, true, 1, 1, false,
     L"setOptionsDownloadingSpeedLimit", {L"0"}, ExpectLimit(0)},
    {"NegativeSpeedLimitIsRefused", true, PresetLimit, {{"downloading_speed_limit", "-5"}}, false, 0, 0, false,
     L"setOptionsDownloadingSpeedLimit", {L"131072"}, ExpectLimit(131072)},
    {"WindowScale", true, nullptr, {{"window_scaling_percent", "2"}}, true, 0, 0, false, L"setWindowScaling", {},
     nullptr},
    {"SeedingMode", true, nullptr, {{"seeding_mode", "DISABLE"}}, true, 1, 0, true, nullptr, {},
     [](zm::utils::LauncherInfo& config) { EXPECT_EQ(config.settings.GetSeedingMode(), 0); }},
    {"AutoUpdate", true, nullptr, {{"auto_update_type", "ENABLE"}}, true, 0, 0, false, L"setOptionsAutoUpdateType",
     {L"ENABLE"}, [](zm::utils::LauncherInfo& config) { EXPECT_EQ(config.Fields().autoUpdate, 2u); }},
    {"AutoUpdateCheckCountsAsEnabled", true,
     [](zm::utils::LauncherInfo& config) { config.settings.SetAutoUpdateType(3); }, {{"auto_update_type", "ENABLE"}},
     false, 0, 0, false, nullptr, {}, nullptr},
    {"PreloadOnStartsTheUpdate", false, nullptr, {{"preload_state", "ENABLE"}}, true, 0, 1, false, L"setPreloadState",
     {L"ENABLE"}, nullptr},
    {"PreloadOffRestartsARunningUpdate", true, PresetPreload, {{"preload_state", "DISABLE"}}, true, 1, 1, false,
     L"setPreloadState", {L"DISABLE"}, nullptr},
    {"PreloadOffStartsNoUpdate", false, PresetPreload, {{"preload_state", "DISABLE"}}, true, 0, 0, false,
     L"setPreloadState", {L"DISABLE"}, nullptr},
    {"TorrentPort", true, nullptr, {{"torrent_port", "7000"}}, true, 1, 0, true, nullptr, {}, ExpectPort(7000)},
    {"PortZeroIs6881", true, PresetPort, {{"torrent_port", "0"}}, true, 1, 0, true, nullptr, {}, ExpectPort(6881)},
    {"PortNotANumberIs6881", true, PresetPort, {{"torrent_port", "none"}}, true, 1, 0, true, nullptr, {},
     ExpectPort(6881)},
    {"PortAboveTheLastIsRefused", true, nullptr, {{"torrent_port", "70000"}}, false, 0, 0, false, nullptr, {},
     ExpectPort(6881)},
    {"Language", true, nullptr, {{"lang", "ru"}}, true, 1, 0, true, nullptr, {},
     [](zm::utils::LauncherInfo& config) { EXPECT_EQ(String(config.settings.GetLang()), L"ru"); }},
    {"UndefinedEditionIsIgnored", true, nullptr, {{"content", "undefined"}}, false, 0, 0, false, nullptr, {}, nullptr},
    {"UnknownEditionIsIgnored", true, nullptr, {{"content", "no_such_chain"}}, false, 0, 0, false, nullptr, {},
     nullptr},
};

// GoogleTest finds this by argument type and prints the row's name in place of its raw bytes.
void PrintTo(const EffectCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds the parameter without a second Test base, so the fixture of OptionsTest
// can be reused.
class OptionEffectsTest : public OptionsTest, public ::testing::WithParamInterface<EffectCase> {};

TEST_P(OptionEffectsTest, AChangedSettingHasItsEffects) {
  const EffectCase& c = GetParam();
  // The preset must be in place before ChangeOptions reads the current settings, or Unchanged
  // would post the old value back.
  if (c.before) c.before(*Config());
  StartUpdate();
  if (!c.updateRunning) window_->StopUpdateActivity();
  // Baselines are taken after the start and the possible stop above, so that those do not count as
  // effects of the change.
  const int stops = updates_.stops;
  const int starts = updates_.starts;
  const std::size_t calls = host_->Calls().size();
  // Removes lines from the set-up, as the check for "Stop waiting" below must see those of the
  // change alone.
  log_.Clear();

  ChangeOptions(c.posted);
  if (c.pageCall) {
    // The notice may reach the page after the command is handled, so the call is waited for.
    ASSERT_TRUE(PumpUntil([&] { return CountCalls(c.pageCall, calls) > 0; })) << "no " << String(c.pageCall).ToUtf8();
    if (!c.pageArguments.empty()) {
      EXPECT_EQ(LastArguments(c.pageCall), c.pageArguments);
    }
  }
  EXPECT_EQ(Saved(), c.saved);
  EXPECT_EQ(updates_.stops - stops, c.stops);
  EXPECT_EQ(updates_.starts - starts, c.starts);
  EXPECT_EQ(CountCalls(L"ShowRestartMsg", calls), c.restart ? 1 : 0);
  if (c.restart) {
    EXPECT_TRUE(RestartedAfterDelay());
  } else {
    // 2000 ms is well past the restart delay of 1500 ms, so a restart wrongly scheduled would show
    // here.
    clock_.Advance(2000);
    Pump();
    EXPECT_TRUE(restarts_.empty());
  }
  if (c.after) c.after(*Config());
  // A refused speed limit saves nothing yet still calls the page, so rows with a page call are
  // left out of this check.
  if (!c.saved && !c.pageCall) {
    // Nothing changed: not even a line in the log.
    EXPECT_FALSE(log_.Has(L"Stop waiting")) << "no wait to stop";
    EXPECT_EQ(FunctionsAfter(calls), std::vector<String>());
  }
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Options, OptionEffectsTest, ::testing::ValuesIn(kEffects),
                         [](const ::testing::TestParamInfo<EffectCase>& info) { return info.param.name; });

TEST_F(OptionsTest, ANewEditionRestartsTheUpdateOnIt) {
  // Two supported chains, so that there is one to switch to besides the selected one.
  Config()->GetContent().ApplySupportedChains({L"f0", L"h13"}, L"");
  const std::vector<String> chains = zm::utils::GetAvailableChainNames();
  const String selected = Config()->GetContent().GetSelectedChainName();
  String other;
  for (const String& chain : chains) {
    if (chain != selected) other = chain;
  }
  ASSERT_FALSE(other.empty());
  StartUpdate();
  ChangeOptions({{"content", other.ToUtf8()}});
  // The first start is StartUpdate's, the second comes from the change.
  ASSERT_TRUE(PumpUntil([&] { return updates_.starts == 2; }));
  EXPECT_EQ(updates_.stops, 1);
  EXPECT_TRUE(Saved());
  EXPECT_EQ(Config()->GetContent().GetSelectedChainName(), other);
  // The new chain may still be pending or already be settled; a pending name of any other chain is
  // an error.
  EXPECT_TRUE(Config()->GetContent().GetPendingChainName().empty() ||
              Config()->GetContent().GetPendingChainName() == other);
}

TEST_F(OptionsTest, ALanguageChangeFetchesTheLanguagePartsAgain) {
  std::vector<String> parts;
  for (const zm::Content::Part& part : Config()->GetContent().GetParts()) parts.push_back(part.name);
  // Every part gets the same known version, so the loop below can tell the reset ones from the
  // untouched ones.
  for (const String& part : parts) Config()->SetPartVersion(part, L"1.0");
  const std::vector<String> languageParts = zm::utils::GetLangDependentParts();
  ASSERT_FALSE(languageParts.empty());
  ChangeOptions({{"lang", "ru"}});
  ASSERT_TRUE(Saved());
  for (const String& part : parts) {
    const bool language = std::find(languageParts.begin(), languageParts.end(), part) != languageParts.end();
    EXPECT_EQ(Config()->GetPartVersion(part), language ? L"unknown" : L"1.0") << part.ToUtf8();
  }
  EXPECT_TRUE(RestartedAfterDelay());
}

TEST_F(OptionsTest, AFailedSaveLeavesEverythingAsItWasAndSaysSo) {
  StartUpdate();
  // A folder where the file should be: no save can replace it.
  fs::create_directories(ConfigPath());
  // Two attempts on record: a change that is saved resets the retries, so the 2 found below shows
  // that a failed one does not.
  Config()->settings.SetRetryRecord({2, L"x"});
  const std::size_t calls = host_->Calls().size();
  ChangeOptions({{"downloading_speed_limit", "131072"}, {"seeding_mode", "DISABLE"}, {"lang", "ru"}});
  ASSERT_TRUE(PumpUntil([&] { return CountCalls(L"ShowMessageBox", calls) == 1; }));
  const std::vector<String> box = LastArguments(L"ShowMessageBox");
  // The box carries a title, a text and its type as a number, in this order. The text must name
  // the file that could not be written.
  ASSERT_EQ(box.size(), 3u);
  EXPECT_EQ(box[0], Text(L"UPDATE_PROCESS"));
  EXPECT_EQ(box[2], L"513");
  EXPECT_NE(box[1].find(Text(L"ERROR_TITLE")), String::npos) << box[1].ToUtf8();
  EXPECT_NE(box[1].find(String(ConfigPath().c_str())), String::npos) << box[1].ToUtf8();
  {
    // The block ends this handle before the messages are pumped again below.
    auto config = Config();
    EXPECT_EQ(config->settings.GetDownloadingSpeedLimit(), 0u);
    EXPECT_EQ(config->settings.GetSeedingMode(), 1);
    EXPECT_EQ(String(config->settings.GetLang()), L"en");
    EXPECT_EQ(config->settings.GetRetryRecord().attempts, 2);
  }
  EXPECT_EQ(updates_.stops, 0);
  EXPECT_TRUE(window_->IsUpdateActivityRunning());
  EXPECT_EQ(CountCalls(L"ShowRestartMsg", calls), 0);
  clock_.Advance(2000);
  Pump();
  EXPECT_TRUE(restarts_.empty());
}

TEST_F(OptionsTest, TheUpdateStopsWithTheConfigurationUnlocked) {
  // The worker needs the configuration on its way out, as the real update does.
  // Shared, not on this frame: the fixture keeps the callback, and the
  // update started by the change is stopped after the body has returned.
  auto reachable = std::make_shared<std::atomic<bool>>(false);
  // If the window held the configuration while waiting for the worker, the thread started here
  // could not get it, and reachable would stay false.
  updates_.onWorkerStopped = [reachable] {
    auto taken = std::make_shared<std::promise<void>>();
    std::future<void> done = taken->get_future();
    // Detached, and sharing the promise by shared_ptr, so a thread still blocked after the time
    // limit neither holds up the callback nor touches a dead object.
    std::thread([taken] {
      auto config = zm::utils::LauncherInfoSingle::Instance();
      taken->set_value();
    }).detach();
    *reachable = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  };
  StartUpdate();
  ChangeOptions({{"downloading_speed_limit", "131072"}});
  ASSERT_TRUE(PumpUntil([&] { return updates_.starts == 2; }));
  EXPECT_TRUE(*reachable);
  EXPECT_EQ(Config()->settings.GetDownloadingSpeedLimit(), 131072u);
}

TEST_F(OptionsTest, APendingRetryStartsAgainFromTheFirstAttempt) {
  StartUpdate();
  window_->StopUpdateActivity();
  // Two expired retry timers bring the record to attempt 2 with no update running.
  PostRestartRetryTimer();
  PostRestartRetryTimer();
  ASSERT_TRUE(PumpUntil([&] { return Config()->settings.GetRetryRecord().attempts == 2; }));
  // Drops the lines of the first two attempts, so that "retry 1" can only come from the change.
  log_.Clear();
  ChangeOptions({{"window_scaling_percent", "2"}});
  ASSERT_TRUE(PumpUntil([&] { return log_.Has(L"Start waiting for retry 1 period"); }));
  EXPECT_TRUE(log_.Has(L"Stop waiting for retry period"));
  EXPECT_EQ(Config()->settings.GetRetryRecord().attempts, 1);
  EXPECT_TRUE(Saved());
}

TEST_F(OptionsTest, AutomaticUpdatesReachTheTrayUpdater) {
  const fs::path tray = String(TrayProgramPath()).ToUtf8();
  const fs::path output = folder_ / "tray-args.txt";
  zm::testing::ScopedEnvironment recorder("VELMORA_TEST_ARGS_FILE", output.string());
  // The recorder takes the tray program's place and writes its arguments to the file named in the
  // environment. It must be there, and executable, before the command is posted.
  fs::copy_file(ARGS_RECORDER, tray);
  ::chmod(tray.c_str(), 0755);
  ChangeOptions({{"auto_update_type", "ENABLE"}});
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(output); }));
  const std::string recorded = zm::testing::ReadBytes(output.string());
  // The recorder's output has one argument per line, so this also checks that "sync" directly
  // follows "-command".
  EXPECT_NE(recorded.find("-command\nsync\n"), std::string::npos) << recorded;
  EXPECT_TRUE(log_.Has(L"Tray executable has been added to startup"));
  EXPECT_EQ(LastArguments(L"setOptionsAutoUpdateType"), std::vector<String>{L"ENABLE"});
}

}  // namespace
