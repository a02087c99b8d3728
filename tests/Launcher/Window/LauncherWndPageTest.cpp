// The main window between the workers and the page, on the headless page
// host: every worker notice becomes its page call with the texts as values,
// the page's commands hold, resume and restart the update, open only what
// may be opened, and Play starts the (fake) game client with its argument
// vector and hands it the game-title mutex.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/Errors/TerminationCode.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Process/ProcessWindows.h"
#include "Content/ContentList.h"
#include "Launcher/App/LauncherApp.h"
#include "Launcher/App/ApplicationOfProcess.h"
#include "Launcher/Window/HeadlessWindowFixture.h"
#include "Launcher/Window/LauncherWnd.h"
#include "Launcher/Html/HtmlViewMessages.h"
#include "Launcher/Html/PageProtocolScenarios.h"
#include "Launcher/Page/HeadlessPageHost.h"
#include "Launcher/Page/InstallSlides.h"
#include "Launcher/System/UrlOpener.h"
#include "Platform/Messages/MessageText.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Activities/Activity.h"
#include "Update/Notices/LauncherMessages.h"
#include "Update/Notices/MainWindowLink.h"
#include "Update/Notices/PageNotices.h"
#include "support/Processes/FakeLauncher.h"
#include "support/GlobalConfig.h"

namespace {

using zm::String;
using zm::testing::PumpAWhile;
using zm::testing::PumpUntil;
using Call = HeadlessPageHost::Call;

// What the fake activities saw.
struct ActivityLog {
  // Counted over all activities made with this log: a replaced activity and its successor add to
  // the same numbers. Atomic, so the test can read them while an activity is at work.
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  // Filled by the factory when an activity is built, not when it starts.
  std::vector<String> urls;
};

// An activity that runs until it is stopped.
class FakeActivity : public Activity {
 public:
  // Keeps a reference to the log, which must outlive the activity.
  FakeActivity(String name, ActivityLog& log) : name_(std::move(name)), log_(log) {}
  // Stopping here, while the object is still a FakeActivity, lets the overrides below be reached;
  // in the base destructor they would be gone.
  ~FakeActivity() override { Stop(); }
  // The text the Ctrl+L test looks for in the log.
  String GetStateText() override { return L"state of " + name_; }
  String GetName() override { return name_; }

 protected:
  bool OnStart() override {
    ++log_.starts;
    return true;
  }
  void OnStopRequested() override { ++log_.stops; }
  void OnTerminated() override {}
  bool Step() override { return false; }
  void OnStop(bool) override {}

 private:
  String name_;
  ActivityLog& log_;
};

// Opens the window on a headless page with fake activities, so a test sees starts and stops as
// counts and page calls as a list. Tests note the list's length first and look at what was added
// after it.
class LauncherWndPageTest : public zm::testing::HeadlessWindowTest {
 protected:
  void SetUp() override {
    HeadlessWindowTest::SetUp();
    LauncherActivities activities;
    // The window calls the factory for each update it starts, so a restart is a new object over
    // the same counters.
    activities.createUpdate = [this] { return std::make_unique<FakeActivity>(L"ActivityUpdate", updates_); };
    activities.createDynamicContent = [this](const String& url) {
      dynamic_.urls.push_back(url);
      return std::make_unique<FakeActivity>(L"ActivityDynamicContent", dynamic_);
    };
    OpenWindow(std::make_unique<HeadlessPageHost>(loop_), activities, ApplicationOfProcess());
    // The window is the application's, though the application did not make it.
    zm::utils::SetMainWindowProbe([] { return true; });
    ASSERT_TRUE(WaitForPage());
    // Lets calls still on their way from opening the window arrive now, or they would land behind
    // a test's first baseline.
    PumpAWhile(loop_, 10);
  }

  // The page calls made from now until count of them have arrived.
  std::vector<Call> CallsAfter(std::size_t from, std::size_t count) {
    // A time-out is reported but does not end the test; the calls that did arrive are still
    // returned, so the comparison shows which are missing.
    EXPECT_TRUE(PumpUntil(loop_, [&] { return host_->Calls().size() >= from + count; }));
    // The extra rounds let surplus calls arrive too. The result can be longer than count, and a
    // comparison then fails.
    PumpAWhile(loop_, 2);
    return std::vector<Call>(host_->Calls().begin() + static_cast<std::ptrdiff_t>(from), host_->Calls().end());
  }
  // Does not wait: it names the calls present now, so callers pump first.
  std::vector<String> FunctionsAfter(std::size_t from) {
    std::vector<String> names;
    for (std::size_t i = from; i < host_->Calls().size(); ++i) names.push_back(host_->Calls()[i].function);
    return names;
  }
  void Command(const std::string& body) { host_->SubmitForm(L"tarrow_launcher:", body); }
  String ContentList() { return Config()->GetContent().GetContentListJson(); }
  std::string Lines() {
    std::string text;
    for (const std::wstring& line : log_.Lines()) text += String(line).ToUtf8();
    return text;
  }
  // Expected texts are looked up by key, so the tests do not depend on their wording.
  static String Text(const wchar_t* key) { return ZMLauncherWnd::LocalizedText(key); }

  ActivityLog updates_;
  ActivityLog dynamic_;
};

// One line per call with its arguments. Comparing these texts checks function, arguments and order
// at once, and a failure prints readable calls.
std::string Describe(const std::vector<Call>& calls) {
  std::string text;
  for (const Call& call : calls) text += zm::utils::FormatPageCall(call.function, call.arguments) + "\n";
  return text;
}

TEST_F(LauncherWndPageTest, EveryWorkerNoticeReachesThePageAsItsCall) {
  // Read once and expected in several cases, so no notice in the table may change the content
  // list.
  const String list = ContentList();
  const String folder = String(folder_.path().c_str());
  const String installationId = stats::StatisticsCollector::Instance().GetInstallationIdText();
  // Each row posts one notice and lists the complete calls it must cause. Button notices first
  // send the content list again, so they expect two calls or more. Numbers turn into words on the
  // way: auto update 3 becomes ENABLE, 0 becomes DISABLE, and the unknown 7 an empty text.
  const struct {
    const char* name;
    std::function<void()> post;
    std::vector<Call> calls;
  } cases[] = {
      {"status", [] { PostSetStatusMsg(L"<b>\"1\"</b> of 2", PROGRESS_KIND_DOWNLOADING, 0); },
       {{L"setStatusMsg", {L"<b>\"1\"</b> of 2", L"DOWNLOADING"}}}},
      {"status of the migration", [] { PostSetStatusMsg(L"m", PROGRESS_KIND_MIGRATION_WARNING, 0); },
       {{L"setStatusMsg", {L"m", L"WARNING"}}}},
      {"status without a word", [] { PostSetStatusMsg(L"x", static_cast<ProgressKind>(7), 0); },
       {{L"setStatusMsg", {L"x", L""}}}},
      {"progress", [] { PostSetProgressBar(42, L"1 MB of 2 MB", L"3 MB/s"); },
       {{L"setProgress", {L"42", L"1 MB of 2 MB", L"3 MB/s"}}}},
      {"progress button", [] { PostSetProgressButton(PROGRESS_BUTTON_CONTINUE, true); },
       {{L"updateContentList", {list}}, {L"setProgressButton", {L"CONTINUE", L"TRUE"}}}},
      {"launch button", [] { PostSetLaunchButtonEnabled(true); },
       {{L"updateContentList", {list}}, {L"setLaunchButtonEnabled", {L"TRUE"}}}},
      {"launch button off", [] { PostLaunchButtonState(false); },
       {{L"updateContentList", {list}},
        {L"setLaunchButtonEnabled", {L"FALSE"}},
        {L"CloseClientAlertPermanently", {}}}},
      {"client alert", [] { PostCloseClientAlert(); }, {{L"CloseClientAlertPermanently", {}}}},
      {"content list", [] { PostUpdateContentList(); }, {{L"updateContentList", {list}}}},
      {"recovery", [] { PostUpdateDisplayRecoveryState(); }, {{L"setDisplayRecovery", {L"HIDE", L"TRUE"}}}},
      {"restart message", [] { PostShowRestartMsg(); }, {{L"ShowRestartMsg", {}}}},
      {"restart message closed", [] { PostCloseRestartMsg(); }, {{L"CloseRestartMsg", {}}}},
      {"dynamic content", [] { PostSetDynContHtml(L"<p>news</p>"); },
       {{L"setDynamicContent", {L"<p>news</p>", installationId}}}},
      {"carousel", [] { PostSetCarousel(L"<img src='1.png'>"); }, {{L"setCarousel", {L"<img src='1.png'>", folder}}}},
      {"auto update on", [] { PostSetOptAutoUpdateType(3); }, {{L"setOptionsAutoUpdateType", {L"ENABLE"}}}},
      {"auto update unset", [] { PostSetOptAutoUpdateType(0); }, {{L"setOptionsAutoUpdateType", {L"DISABLE"}}}},
      {"auto update invalid", [] { PostSetOptAutoUpdateType(7); }, {{L"setOptionsAutoUpdateType", {L""}}}},
      {"speed limit", [] { PostSetOptDownloadingSpeedLimit(131072); },
       {{L"setOptionsDownloadingSpeedLimit", {L"131072"}}}},
      {"window scaling", [] { PostSetOptWindowScaling(2); }, {{L"setWindowScaling", {L"2"}}}},
      {"preload unset", [] { PostSetOptPreloadState(0); }, {{L"setPreloadState", {L"DISABLE"}}}},
      {"preload on", [] { PostSetOptPreloadState(2); }, {{L"setPreloadState", {L"ENABLE"}}}},
      {"message box", [] { PostShowMessageBox(L"Title", L"<i>text</i>", 513); },
       {{L"ShowMessageBox", {L"Title", L"<i>text</i>", L"513"}}}},
      {"trackable box", [] { PostShowTrackableMessageBox(L"T", L"X", 5120, L"id_box"); },
       {{L"ShowTrackableMessageBox", {L"T", L"X", L"5120", L"id_box"}}}},
      {"trackable box hidden", [] { PostHideTrackableMessageBox(L"id_box"); },
       {{L"HideTrackableMessageBox", {L"id_box"}}}},
      {"warning box", [] { PostWarningBox(L"T", L"X"); },
       {{L"ShowMessageBox", {L"T", L"Warning.<br>X<br>For details, see log file.", L"1025"}}}},
      {"critical box", [] { PostCriticalErrorWithFooter(L"T", L"X", 0); },
       {{L"ShowMessageBox",
         {L"T", L"Critical error.<br>X<br>The application cannot continue.<br>For details, see log file.", L"513"}}}},
      {"failed state", [] { ShowUpdateFailedState(L"failed"); },
       {{L"setStatusMsg", {L"failed", L"ERROR"}},
        {L"setProgress", {L"0", L"", L""}},
        {L"updateContentList", {list}},
        {L"setProgressButton", {L"RETRY", L"FALSE"}}}},
      {"seeding display", [] { PostToMainWindow(ZM_ON_SET_OPT_DISPLAY_SEEDING_MODE, 1); },
       {{L"setOptionsDisplaySeedingMode", {L"SHOW"}}}},
      {"seeding", [] { PostToMainWindow(ZM_ON_SET_OPT_SEEDING_MODE, 1); }, {{L"setOptionsSeedingMode", {L"ENABLE"}}}},
      {"torrent port", [] { PostToMainWindow(ZM_ON_SET_OPT_TORRENT_PORT, 6881); },
       {{L"setOptionsTorrentPort", {L"6881"}}}},
      {"launch count", [] { PostToMainWindow(ZM_ON_SET_LAUNCH_COUNT, 7); }, {{L"setLaunchCount", {L"7"}}}},
      {"update url",
       [] {
         // The text is allocated for this message and travels as an integer; the test keeps no
         // pointer to it.
         PostToMainWindow(ZM_ON_SET_UPDATE_URL,
                          reinterpret_cast<std::uintptr_t>(zm::platform::NewMessageText(L"http://127.0.0.1/u")));
       },
       {{L"setUpdateURL", {L"http://127.0.0.1/u"}}}},
  };
  for (const auto& c : cases) {
    // All rows share one window and one test, so the trace tells which row failed.
    SCOPED_TRACE(c.name);
    const std::size_t before = host_->Calls().size();
    c.post();
    // Waits for this row's calls before the next is posted; otherwise late ones would be counted
    // for the wrong row.
    const std::vector<Call> calls = CallsAfter(before, c.calls.size());
    EXPECT_EQ(Describe(calls), Describe(c.calls));
  }
}

TEST_F(LauncherWndPageTest, NoticesWithoutAPageCallActOnTheWindow) {
  PostSetApplicationIcon(kAttentionIconId);
  // GetCurrentIcon is the window's own record; the host's icon and overlay below show what was
  // really set.
  ASSERT_TRUE(PumpUntil(loop_, [&] { return window_->GetCurrentIcon() == kAttentionIconId; }));
  // The attention mark over the normal icon.
  EXPECT_EQ(host_->Icon(), 134);
  EXPECT_TRUE(host_->IconOverlay());
  PostSetApplicationIcon(kNormalIconId);
  ASSERT_TRUE(PumpUntil(loop_, [&] { return window_->GetCurrentIcon() == kNormalIconId; }));
  EXPECT_FALSE(host_->IconOverlay());

  PostSetDynCont(L"http://127.0.0.1/news");
  // The first activity must have started before the second notice is posted, or the count of stops
  // below would prove nothing about their order.
  ASSERT_TRUE(PumpUntil(loop_, [&] { return dynamic_.starts == 1; }));
  PostSetDynCont(L"http://127.0.0.1/news2");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return dynamic_.starts == 2; }));
  // The first one stopped before its successor started.
  EXPECT_EQ(dynamic_.stops, 1);
  EXPECT_EQ(dynamic_.urls, (std::vector<String>{L"http://127.0.0.1/news", L"http://127.0.0.1/news2"}));

  // The outer optional tells whether the handler ran, the inner one whether a version was given.
  std::optional<std::pair<bool, std::optional<String>>> restart;
  window_->SetRestartHandler([&](bool apply, const std::optional<String>& version) { restart.emplace(apply, version); });
  PostRestartLauncher(true, L"1.2.3");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return restart.has_value(); }));
  EXPECT_TRUE(restart->first);
  EXPECT_EQ(restart->second, std::optional<String>(L"1.2.3"));
  // Cleared, so that the next wait cannot be met by the first restart.
  restart.reset();
  // A null version must arrive as no version, not as an empty text.
  PostRestartLauncher(false, nullptr);
  ASSERT_TRUE(PumpUntil(loop_, [&] { return restart.has_value(); }));
  EXPECT_FALSE(restart->first);
  EXPECT_FALSE(restart->second.has_value());
}

TEST_F(LauncherWndPageTest, ThePageReadyStartsTheUpdateAfterFillingThePage) {
  // A known address, so that the argument of setUpdateURL can be checked.
  Config()->Fields().patchInfoUrls = {L"http://127.0.0.1:1/update"};
  const std::size_t before = host_->Calls().size();
  Command("cmd=PCMD_ON_LOAD_LAUNCHER");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return updates_.starts == 1; }));
  // The update's start is not the end of it: the last two calls expected below are posted and come
  // later.
  PumpAWhile(loop_, 10);
  // The whole order is fixed. Lists are filled before a value in them is chosen: InitLangs comes
  // before SelectLang, and InitSpeedLimits before setOptionsDownloadingSpeedLimit.
  const std::vector<String> expected = {
      L"InitLangs", L"SelectLang", L"InitLaunchTypes", L"setUpdateURL", L"setLaunchCount",
      L"setOptionsDisplaySeedingMode", L"setOptionsSeedingMode", L"setOptionsTorrentPort", L"InitSpeedLimits",
      L"setOptionsDownloadingSpeedLimit", L"setOptionsAutoUpdateType", L"setDisplayRecovery", L"setAutoUpdateControl",
      L"setOptionsDisplayPreload", L"updateContentList",
      // Posted on the way: the scale the window applied, the preload state.
      L"setWindowScaling", L"setPreloadState"};
  EXPECT_EQ(FunctionsAfter(before), expected);
  // Gives the arguments of the first call of that name since the load, or an empty list when there
  // was none.
  const auto find = [&](const wchar_t* name) {
    for (std::size_t i = before; i < host_->Calls().size(); ++i) {
      if (host_->Calls()[i].function == name) return host_->Calls()[i].arguments;
    }
    return std::vector<String>();
  };
  // Label and value in bytes per second, with 1 KB as 1024: 128 KB/s is 128 * 1024 = 131072, and 0
  // stands for no limit.
  EXPECT_EQ(find(L"InitSpeedLimits"),
            (std::vector<String>{L"Unlimited=0,128 KB/s=131072,256 KB/s=262144,512 KB/s=524288,1 MB/s=1048576,"
                                 L"2 MB/s=2097152,3 MB/s=3145728,5 MB/s=5242880,10 MB/s=10485760,25 MB/s=26214400"}));
  EXPECT_EQ(find(L"setUpdateURL"), (std::vector<String>{L"http://127.0.0.1:1/update"}));
  EXPECT_TRUE(window_->IsUpdateActivityRunning());

  // A second load replaces the update: the old one is stopped first.
  Command("cmd=PCMD_ON_LOAD_LAUNCHER");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return updates_.starts == 2; }));
  EXPECT_EQ(updates_.stops, 1);
}

TEST_F(LauncherWndPageTest, CancelHoldsTheUpdateAndContinueOrRetryResumeIt) {
  // Before the page is ready there is nothing to cancel.
  Command("cmd=PCMD_ON_CANCEL");
  // Nothing is expected to happen, so there is no condition to wait for; a few rounds give a wrong
  // reaction time to show.
  PumpAWhile(loop_, 10);
  EXPECT_EQ(window_->GetUpdatePause(), UpdatePause::None);
  EXPECT_FALSE(log_.Has(L"User cancel the update process"));

  Command("cmd=PCMD_ON_LOAD_LAUNCHER");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return updates_.starts == 1; }));
  // Three attempts on record, so that the 0 found after Continue is a reset and not the initial
  // value.
  Config()->settings.SetRetryRecord({3, L"x"});
  std::size_t before = host_->Calls().size();
  Command("cmd=PCMD_ON_CANCEL");
  // Five calls are expected; the rounds after them let a sixth show up and fail the comparison.
  ASSERT_TRUE(PumpUntil(loop_, [&] { return FunctionsAfter(before).size() >= 5; }));
  PumpAWhile(loop_, 5);
  EXPECT_EQ(window_->GetUpdatePause(), UpdatePause::CancelledByUser);
  EXPECT_FALSE(window_->IsUpdateActivityRunning());
  EXPECT_EQ(updates_.stops, 1);
  EXPECT_EQ(window_->GetCurrentIcon(), kAttentionIconId);
  EXPECT_TRUE(log_.Has(L"User cancel the update process"));
  const std::vector<Call> cancel(host_->Calls().begin() + static_cast<std::ptrdiff_t>(before), host_->Calls().end());
  const String list = ContentList();
  // The content list comes twice: once at the start, and once more together with the progress
  // button, as that notice does on its own. The progress is set back to 0 before the status says
  // who cancelled.
  EXPECT_EQ(Describe(cancel), Describe({{L"updateContentList", {list}},
                                        {L"setProgress", {L"0", L"", L""}},
                                        {L"setStatusMsg", {Text(L"UPDATE_STATE_CANCELED_BY_USER"),
                                                           L"WARNING"}},
                                        {L"updateContentList", {list}},
                                        {L"setProgressButton", {L"CONTINUE", L"FALSE"}}}));

  Command("cmd=PCMD_ON_CONTINUE");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return updates_.starts == 2; }));
  PumpAWhile(loop_, 5);
  // Continue undoes all that Cancel did: the pause, the stopped update, the attention icon and the
  // retry count.
  EXPECT_EQ(window_->GetUpdatePause(), UpdatePause::None);
  EXPECT_TRUE(window_->IsUpdateActivityRunning());
  EXPECT_EQ(window_->GetCurrentIcon(), kNormalIconId);
  EXPECT_EQ(Config()->settings.GetRetryRecord().attempts, 0);
  // The configuration was saved on the way.
  EXPECT_TRUE(std::filesystem::exists(
      String(zm::utils::LauncherPaths::Instance().GetPaths().GetLauncherInfoFilePath()).ToUtf8()));

  // Retry stops the running update and starts it again.
  Command("cmd=PCMD_ON_RETRY");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return updates_.starts == 3; }));
  // One stop from Cancel and one from Retry. Continue added none, as no update was running then.
  EXPECT_EQ(updates_.stops, 2);
}

TEST_F(LauncherWndPageTest, ExitAsksFirstOnlyInInstallMode) {
  // Install mode is what makes the exit command ask instead of closing.
  Config()->settings.SetInstallModeEnabled(true);
  const std::size_t before = host_->Calls().size();
  Command("cmd=PCMD_ON_EXIT");
  const std::vector<Call> calls = CallsAfter(before, 1);
  EXPECT_EQ(Describe(calls), Describe({{L"OnWindowClose", {L"Sorvo", Text(L"APP_WARNING_CLOSE")}}}));
  // The question alone must not close the window; that takes the page's answer PCMD_ON_EXIT_YES.
  EXPECT_FALSE(closed_);
  Command("cmd=PCMD_ON_EXIT_YES");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return closed_; }));
  EXPECT_EQ(app_.GetTerminationCode(), 0x01000003u);
  EXPECT_TRUE(log_.Has(L"User requested to close the application"));
}

TEST_F(LauncherWndPageTest, UnknownCommandsChangeNothing) {
  const std::size_t before = host_->Calls().size();
  // Two commands the window does not know, and a body with no command at all.
  for (const char* body : {"cmd=PCMD_ON_CHANGE_LANG&lang=de", "cmd=PCMD_ON_CHANGE_CONTENT&content=hd", "x=1"}) {
    Command(body);
  }
  PumpAWhile(loop_, 10);
  EXPECT_EQ(host_->Calls().size(), before);
  EXPECT_FALSE(closed_);
  // The page never reported itself ready here, so no update may have started.
  EXPECT_EQ(updates_.starts, 0);
}

TEST_F(LauncherWndPageTest, LinksOpenOnlyWebAndMailAddressesAndFilesOfTheGameFolder) {
  const std::string record = (folder_ / "opened").string();
  // With this variable set, the opener writes addresses to the file instead of opening them, so
  // the test can read what would have been opened.
  zm::testing::ScopedEnvironment opener(zm::utils::kOpenerRecordVariable, record);
  std::filesystem::create_directories(folder_ / "docs");
  // The blank in the name checks both directions: decoded from the command, and encoded again in
  // the file address.
  std::ofstream(folder_ / "docs" / "read me.txt") << "x";
  // The link lies inside the game folder but leads out of it, so a check of the path's text alone
  // would let it pass.
  std::filesystem::create_symlink("/etc/hostname", folder_ / "docs" / "link.txt");
  const std::string root = folder_.path().string();
  // Four of the eleven may open: the web address, the mail address, and the same file written once
  // with slashes and once with backslashes. Refused are a file address or bare path sent as a web
  // link, a path climbing out with "..", the link leading out, a folder, an absolute path, and an
  // unknown variable.
  const std::string bodies[] = {
      "cmd=PCMD_ON_OPEN_URI&uri=https%3A%2F%2Fexample.org%2Fsupport",
      "cmd=PCMD_ON_OPEN_URI&uri=file%3A%2F%2F%2Fetc%2Fpasswd",
      "cmd=PCMD_ON_OPEN_URI&uri=%2Fbin%2Fsh",
      "cmd=PCMD_ON_MAILTO&addr=help%40example.org",
      "cmd=PCMD_ON_OPEN_LOCAL_URI&file=%25WORKING_DIR%25%2Fdocs%2Fread%20me.txt",
      "cmd=PCMD_ON_OPEN_LOCAL_URI&file=%25WORKING_DIR%25%5Cdocs%5Cread%20me.txt",
      "cmd=PCMD_ON_OPEN_LOCAL_URI&file=%25WORKING_DIR%25%2F..%2Fother.txt",
      "cmd=PCMD_ON_OPEN_LOCAL_URI&file=%25WORKING_DIR%25%2Fdocs%2Flink.txt",
      "cmd=PCMD_ON_OPEN_LOCAL_URI&file=%25WORKING_DIR%25%2Fdocs",
      "cmd=PCMD_ON_OPEN_LOCAL_URI&file=%2Fetc%2Fpasswd",
      "cmd=PCMD_ON_OPEN_LOCAL_URI&file=%25NO_SUCH%25%2Fx",
  };
  for (const std::string& body : bodies) Command(body);
  PumpAWhile(loop_, 20);
  const std::string file = "file://" + root + "/docs/read%20me.txt\n";
  // The whole file is compared, so a refused address that was opened after all would show as an
  // extra line, as would a wrong order.
  EXPECT_EQ(zm::testing::ReadBytes(record),
            "https://example.org/support\nmailto:help@example.org\n" + file + file);
  EXPECT_FALSE(closed_);
}

TEST_F(LauncherWndPageTest, CtrlLLogsTheUpdatesStateOnceThereIsAnUpdate) {
  PageInput ctrlL;
  ctrlL.key = 'L';
  ctrlL.ctrl = true;
  // Before the page is ready there is no update to ask; the key stays
  // away from the page all the same.
  EXPECT_FALSE(host_->Input(ctrlL));
  PumpAWhile(loop_, 5);
  EXPECT_FALSE(log_.Has(L"state of ActivityUpdate"));
  Command("cmd=PCMD_ON_LOAD_LAUNCHER");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return updates_.starts == 1; }));
  EXPECT_FALSE(host_->Input(ctrlL));
  // Checked without pumping, so the state must be logged while the key is being handled.
  EXPECT_TRUE(log_.Has(L"state of ActivityUpdate"));
  // Other keys reach the page.
  PageInput l;
  l.key = 'L';
  EXPECT_TRUE(host_->Input(l));
}

TEST_F(LauncherWndPageTest, ThePageReadyShowsCompatibleInstallSlidesInTheCarousel) {
  const std::filesystem::path slides = folder_ / "install" / "slides" / "index.html";
  std::filesystem::create_directories(slides.parent_path());
  std::filesystem::create_directories(folder_ / "install" / "common");
  // Holds a relative image and a link, so that the rewriting done before display has something to
  // work on.
  const std::string html = "<div class=\"b-carousel\"><img src=\"one.png\"><a href=\"#\">next</a></div>";
  std::ofstream(slides) << html;
  Config()->settings.SetInstallModeEnabled(true);
  // Stored relative to the game folder and with backslashes; it must still lead to the file
  // written above.
  Config()->settings.SetInstallMode(L"install\\slides\\index.html");
  // Gives the arguments of the first setCarousel since from, or an empty list when no slides were
  // shown.
  const auto carousel = [&](std::size_t from) {
    for (std::size_t i = from; i < host_->Calls().size(); ++i) {
      if (host_->Calls()[i].function == L"setCarousel") return host_->Calls()[i].arguments;
    }
    return std::vector<String>();
  };

  // Slides of another version are not shown, and the path is forgotten.
  std::ofstream(folder_ / "install" / "common" / "version.xml") << "<version>6</version>";
  std::size_t before = host_->Calls().size();
  Command("cmd=PCMD_ON_LOAD_LAUNCHER");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return updates_.starts == 1; }));
  PumpAWhile(loop_, 10);
  EXPECT_TRUE(carousel(before).empty());
  // The refused path has been replaced in the settings, which is why it is set again for the next
  // round.
  EXPECT_EQ(String(Config()->settings.GetInstallMode()), L"unknown");

  // Replaces the old content of the file. Version 7 is accepted where 6 was not, with the same
  // slides and path.
  std::ofstream(folder_ / "install" / "common" / "version.xml", std::ios::trunc) << "<version>7</version>";
  Config()->settings.SetInstallMode(L"install\\slides\\index.html");
  before = host_->Calls().size();
  Command("cmd=PCMD_ON_LOAD_LAUNCHER");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return !carousel(before).empty(); }));
  const String page = String(slides.c_str());
  // The expected page is built with the same rewriting function, so this checks which file and
  // base are used, not the rewriting itself. The second argument is the slides' folder.
  EXPECT_EQ(carousel(before), (std::vector<String>{
                                  zm::utils::RewriteInstallSlides(String(html.c_str()), zm::utils::InstallSlidesBase(page)),
                                  String((folder_ / "install" / "slides").c_str())}));

  // A path that leaves the game folder names no slides.
  Config()->settings.SetInstallMode(L"../slides/index.html");
  before = host_->Calls().size();
  Command("cmd=PCMD_ON_LOAD_LAUNCHER");
  // Waits for the third start, one for each load, because the absence of a carousel gives nothing
  // to wait for.
  ASSERT_TRUE(PumpUntil(loop_, [&] { return updates_.starts == 3; }));
  PumpAWhile(loop_, 10);
  EXPECT_TRUE(carousel(before).empty());
}

// Play, with a fake game client that records its arguments and holds the
// game-title mutex until told to end.
class LauncherWndPlayTest : public LauncherWndPageTest {
 protected:
  void SetUp() override {
    LauncherWndPageTest::SetUp();
    // Puts the fake client into the game folder under the name the launcher looks for, and records
    // its runs.
    client_ = std::make_unique<zm::testing::FakeLauncher>(FAKE_LAUNCHER, folder_.path(), "sorvo.exe");
    // The client takes the mutex "Sorvo" and keeps it until the file named by Release() exists, so
    // a test decides when the game ends.
    client_->Plan("hold_mutex Sorvo\nwait_for " + Release() + "\nword 0\n");
    // Covers the launch options the tests send, "safe" and "reset_graphics".
    Config()->GetLaunchTypes().SetSupported({L"default", L"safe", L"reset_graphics"});
  }
  void TearDown() override {
    // The client ends before the next test's client wants the mutex.
    std::ofstream(Release()) << "go";
    // Waits for each client to end. The release file must exist by then, or a client still waiting
    // for it would block this loop forever. An interrupted wait is repeated; any other error, such
    // as a child already collected, ends it.
    for (const auto& run : client_->Runs()) {
      int status = 0;
      while (::waitpid(run.pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    LauncherWndPageTest::TearDown();
  }
  std::string Release() const { return (folder_ / "release").string(); }
  // The fake client shows that it has the mutex by a file beside its program.
  bool ClientHoldsMutex() const { return std::filesystem::exists(client_->path().string() + ".held"); }

  std::unique_ptr<zm::testing::FakeLauncher> client_;
};

TEST_F(LauncherWndPlayTest, ACompleteGameStartsTheClientAndCloses) {
  // Makes the game count as complete without any of its files, so the launcher may close once the
  // client is started.
  Config()->GetContent().SetForceCompleted(true);
  // Decodes to "safe,reset_graphics".
  Command("cmd=PCMD_ON_PLAY&launch_options=safe%2Creset_graphics");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return closed_; })) << Lines();
  // Compared as text for a readable failure; the next check fixes the number itself.
  EXPECT_EQ(zm::utils::TerminationCode(app_.GetTerminationCode()).ToString(),
            zm::utils::TerminationCode(zm::utils::CR_USER_STARTED_GAME).ToString());
  EXPECT_EQ(app_.GetTerminationCode(), 0x01000004u);
  // The window has closed by now, so this also shows that the client goes on without it.
  ASSERT_TRUE(PumpUntil(loop_, [&] { return ClientHoldsMutex(); }));
  const auto runs = client_->Runs();
  ASSERT_EQ(runs.size(), 1u);
  // The options come out as "-rg", "-safe" though the page sent them the other way round, so their
  // order is not the page's. The first argument tells the client to wait for the mutex, which the
  // launcher may still hold.
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"sorvo_wait_for_mutex", "-rg", "-safe"}));
  EXPECT_EQ(std::filesystem::path(runs[0].cwd), folder_.path());
  EXPECT_TRUE(log_.Has(L"User has launched client. Executable: sorvo.exe -rg -safe"));
}

// Unlike the test before, the game is not marked complete and an update is running. The launcher
// must then stay open, pause the update while the client runs, and resume it afterwards.
TEST_F(LauncherWndPlayTest, DuringAnUpdateTheClientHoldsItUntilItEnds) {
  Command("cmd=PCMD_ON_LOAD_LAUNCHER");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return updates_.starts == 1; }));
  const std::size_t before = host_->Calls().size();
  // Options split at blanks, commas and semicolons.
  Command("cmd=PCMD_ON_PLAY&launch_options=safe%3B%3B%20reset_graphics");
  // Shows that the launcher gave the mutex up for the client, which could not have taken it
  // otherwise.
  ASSERT_TRUE(PumpUntil(loop_, [&] { return ClientHoldsMutex(); })) << Lines();
  ASSERT_TRUE(PumpUntil(loop_, [&] { return window_->GetUpdatePause() == UpdatePause::ClientRunning; }));
  EXPECT_FALSE(window_->IsUpdateActivityRunning());
  EXPECT_FALSE(closed_);
  // The box may reach the page after the pause is set, so its call is waited for separately.
  ASSERT_TRUE(PumpUntil(loop_, [&] {
    for (std::size_t i = before; i < host_->Calls().size(); ++i) {
      if (host_->Calls()[i].function == L"ShowTrackableMessageBox") return true;
    }
    return false;
  }));
  // "safe;; reset_graphics" gives the same arguments as the comma form: the empty pieces between
  // separators are dropped.
  EXPECT_EQ(client_->Runs().at(0).args, (std::vector<std::string>{"sorvo_wait_for_mutex", "-rg", "-safe"}));

  // Ends the client; the second start shows that the launcher noticed it without any command from
  // the page.
  std::ofstream(Release()) << "go";
  ASSERT_TRUE(PumpUntil(loop_, [&] { return updates_.starts == 2; }));
  PumpAWhile(loop_, 5);
  EXPECT_EQ(window_->GetUpdatePause(), UpdatePause::None);
  bool hidden = false;
  for (std::size_t i = before; i < host_->Calls().size(); ++i) {
    const Call& call = host_->Calls()[i];
    // Must name the box of the running client and nothing else; if there are several such calls,
    // the last one decides.
    if (call.function == L"HideTrackableMessageBox") hidden = call.arguments == std::vector<String>{ZMLauncherWnd::kClientRunningBoxId};
  }
  EXPECT_TRUE(hidden);
  // The launcher holds the game-title mutex again.
  EXPECT_FALSE(log_.Has(L"was not released by client/OS"));
}

TEST_F(LauncherWndPlayTest, AMissingClientIsACriticalError) {
  // Removed after the set-up, so just the program is missing and the rest of the folder is as in
  // the other tests.
  std::filesystem::remove(client_->path());
  const std::size_t before = host_->Calls().size();
  Command("cmd=PCMD_ON_PLAY");
  const std::vector<Call> calls = CallsAfter(before, 1);
  ASSERT_EQ(calls.size(), 1u);
  // The one call is the error box, whose text must name the missing program.
  EXPECT_EQ(calls[0].function, L"ShowMessageBox");
  EXPECT_EQ(calls[0].arguments.at(2), L"513");
  EXPECT_NE(calls[0].arguments.at(1).find(L"sorvo.exe"), String::npos);
  EXPECT_TRUE(log_.Has(L"Client executable file was not found"));
  // A failed start must leave the launcher open, although Play can close it on success.
  EXPECT_FALSE(closed_);
}

}  // namespace
