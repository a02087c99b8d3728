/*
 * Takes the launcher process from its command line to its exit word. InitInstance branches off
 * early for the open-ports and check-only modes, and otherwise works through steps that each may
 * end the start by returning false. Whatever happens is kept in one atomic termination word, which
 * Run and the start-up store into and ExitInstance completes with the run mode. The windows report
 * their end through OnWindowClosed, which stops the message loop and so lets Run return. Shutdown
 * gives back the log and the mutexes, and the destructor repeats those releases for a run that
 * skipped it.
 */
#include "Launcher/App/LauncherApp.h"

#include <atomic>

#include "Base/Process/CrashHandling.h"
#include "Base/Errors/Exception.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Http/CurlGlobalGuard.h"
#include "Base/Log/Log.h"
#include "Base/Log/LogQueue.h"
#include "Base/Process/ProcessWindows.h"
#include "Base/Xml/LocalizedResources.h"
#include "Content/Config/LauncherInfo.h"
#include "Launcher/App/ApplicationOfProcess.h"
#include "Launcher/Window/LauncherWnd.h"
#include "Launcher/Window/LauncherWndHidden.h"
#include "Launcher/OpenPorts/OpenPorts.h"
#include "Launcher/Page/PageUrls.h"
#include "Launcher/System/TerminationSignals.h"
#include "Platform/Processes/CrashSignals.h"
#include "Stats/RunMode.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Activities/Activity.h"
#include "Update/Notices/MainWindowLink.h"

using zm::String;
using zm::utils::LauncherPaths;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::TerminationCode;
using zm::utils::WriteLog;

namespace {

// Null before the constructor and after the destructor. It does not keep the object alive, so a
// caller must not hold the pointer past the application's end.
std::atomic<ZMLauncherApp*> theApp{nullptr};

// Loads the pointer once, so the null check and the call see the same object.
bool AppHasMainWindow() {
  ZMLauncherApp* app = theApp.load();
  return app && app->HasMainWindow();
}

}  // namespace

// The loop is kept by reference and must outlive this object. The two hooks set here are
// process-wide, so only one application may exist at a time; the destructor takes them back.
ZMLauncherApp::ZMLauncherApp(zm::platform::MessageLoop& loop, String commandLine, Services services)
    : loop_(loop), commandLineText_(std::move(commandLine)), services_(std::move(services)) {
  theApp.store(this);
  // Lines logged while the file is closed stay queued for it.
  zm::utils::LogQueue::Instance().SetSink(&logFile_);
  zm::utils::SetMainWindowProbe(&AppHasMainWindow);
}

ZMLauncherApp::~ZMLauncherApp() {
  // The shared link to the main window is cleared first, so nobody is handed a window that the
  // next lines destroy.
  SetApplicationMainWindow({});
  hiddenWnd_.reset();
  mainWnd_.reset();
  trayLink_.UnlinkTrayRequests();
  terminateEvent_.reset();
  // What ExitInstance did not get to.
  timerQueue_.reset();
  logFile_.Close();
  ReleaseClientMutex();
  ReleaseLauncherMutex();
  // The probe and the sink lead to this object and its log file, so both are unhooked before the
  // members are destroyed.
  zm::utils::SetMainWindowProbe(nullptr);
  zm::utils::LogQueue::Instance().SetSink(nullptr);
  theApp.store(nullptr);
}

ZMLauncherApp* ZMLauncherApp::Instance() { return theApp.load(); }

void ZMLauncherApp::NativeBoxes::ShowWarning(const String& text, bool withFooter) {
  ZMLauncherWnd::ShowNativeWarningBox(text, withFooter);
}

void ZMLauncherApp::NativeBoxes::ShowCriticalError(const String& text, bool withFooter) {
  ZMLauncherWnd::ShowNativeCriticalErrorBox(text, withFooter);
}

void ZMLauncherApp::NativeBoxes::ShowCriticalErrorNamingLog(const String& text, const String& logFile) {
  ZMLauncherWnd::ShowNativeCriticalErrorBox(text, true, logFile);
}

String ZMLauncherApp::NativeBoxes::LocalizedText(const wchar_t* key) { return ZMLauncherWnd::LocalizedText(key); }

// Replaces only the reason, without losing a word stored meanwhile by another thread. When the
// exchange fails, it reloads the current word into the local one, and the loop puts the reason
// into that newer word.
void ZMLauncherApp::SetTerminationReason(std::uint32_t reason) {
  std::uint32_t word = terminationCode_.load();
  for (;;) {
    TerminationCode code;
    code.SetCode(word);
    code.SetReason(reason);
    if (terminationCode_.compare_exchange_weak(word, code.GetCode())) return;
  }
}

// The mode is kept in three places: here, in the statistics and in the handler of termination
// signals. Changing runMode_ directly would leave the other two behind.
void ZMLauncherApp::SetRunMode(RunMode mode) {
  runMode_ = mode;
  stats::SetRunMode(mode);
  SetTerminationSignalMode(static_cast<std::uint32_t>(mode));
}

bool ZMLauncherApp::InitInstance() {
  zm::platform::InstallCrashFilter(&zm::utils::OnUnhandledExceptionClose);
  WatchTerminationSignals();
  // Stored before anything can fail, so an early return that sets no reason of its own still exits
  // with an initialization failure.
  SetTerminationCode(TerminationCode(zm::utils::CR_FAIL_DURING_INITIALIZATION).GetCode());
  commandLine_.Parse(commandLineText_.c_str());

  const RunMode mode = RunModeFromCommandLine(commandLine_);
  if (mode == RUN_MODE_OPEN_PORTS) return InitOpenPorts();
  if (mode == RUN_MODE_CHECK_UPDATES) return RunCheckUpdates();

  // From here on a crash offers a restart.
  zm::platform::InstallCrashFilter(&zm::utils::OnUnhandledExceptionRestart);
  if (mode == RUN_MODE_BACKGROUND) SetRunMode(RUN_MODE_BACKGROUND);
  // A background start that has to give way does so silently: it shows no box for a running
  // instance and does not bring that one forward.
  const bool background = runMode_ == RUN_MODE_BACKGROUND;

  setup_.InitCommon(runMode_);
  setup_.LoadResources();
  // The result is acted on only after the mutexes and the log, so a second start gives way without
  // complaining about the configuration.
  const bool configurationRead = configuration_.LoadConfiguration();
  auto& paths = LauncherPaths::Instance().GetPaths();
  const String configPath = paths.GetLauncherInfoFilePath();
  configuration_.FilterLanguages(configPath);
  if (!setup_.CheckElevation()) return false;

  // Ends every check-only run, now and while this process lives.
  terminateEvent_ = std::make_unique<zm::ipc::NamedEvent>(kTerminateEventName);
  terminateEvent_->Set();

  if (!AcquireLauncherMutex()) {
    SetTerminationReason(zm::utils::CR_OTHER_APP_IS_RUNNING);
    if (!background) ActivateRunningLauncher();
    return false;
  }
  // If this fails, the launcher mutex is already held; it stays so until Shutdown, called by
  // ExitInstance, releases it.
  if (!AcquireClientMutex()) {
    SetTerminationReason(zm::utils::CR_OTHER_APP_IS_RUNNING);
    if (background) return false;
    const String title = ZMLauncherWnd::LocalizedText(L"SORVO_APP_TITLE");
    ZMLauncherWnd::ShowNativeWarningBox(
        String::Format(ZMLauncherWnd::LocalizedText(L"APP_WARNING_ALREADY_STARTED").c_str(), title), false);
    ActivateRunningLauncher();
    return false;
  }

  // Comes after both mutexes, so a start that gives way has not opened the log of the running
  // launcher.
  if (!setup_.StartLogWithRetries()) {
    ZMLauncherWnd::ShowNativeCriticalErrorBox(
        String::Format(ZMLauncherWnd::LocalizedText(L"APP_ERROR_CREATE_LOG_FILE").c_str(),
                       String(paths.GetLauncherLogFile())),
        false);
    return false;
  }
  setup_.LogStartInfo(commandLineText_);
  if (background && !configuration_.IsValidSpecification()) {
    SetTerminationReason(zm::utils::CR_OPERATION_HAS_INVALID_SPECIFICATION);
    return false;
  }
  if (!configurationRead) {
    // Trimming changes the string, so it is done on a copy. It drops the long-path prefix for the
    // reader: \\?\C:\Games is shown as C:\Games.
    String shown = configPath;
    ZMLauncherWnd::ShowNativeCriticalErrorBox(
        String::Format(L"Can't read configuration file: %s", shown.TrimLeft(L"\\?")), true);
    return false;
  }

  setup_.RegisterAppPath();
  selfUpdate_.CommitVersion();
  // Tells AfterLoading and SaveConfiguration below whether a config update went in.
  bool updateApplied = false;
  try {
    updateApplied = configuration_.ApplyConfigUpdate();
  } catch (const zm::Exception& e) {
    WriteLog(LOG_ERROR, String::Format(L"Can't apply config update. %s ", e.Message()));
    ZMLauncherWnd::ShowNativeCriticalErrorBox(L"Can't apply config update", true);
    return false;
  }
  configuration_.AfterLoading(updateApplied);

  bool trayReplaced = false;
  if (!selfUpdate_.SwapPendingFiles(trayReplaced)) return false;
  if (!setup_.PrepareUpdateFolders()) return false;
  const String pageUrl = PageUrl();
  if (!configuration_.SaveConfiguration(updateApplied)) return false;

  // Called for its effect, the result is not used: libcurl's global initialization is not
  // thread-safe in every build, so it is done before the main window and its activities exist.
  zm::http::GetCurlGlobalInitResult();
  stats::ReportToCollector([this](stats::StatisticsCollector& collector) { collector.OnLauncherStarted(commandLine_); });
  timerQueue_ = std::make_unique<zm::platform::TimerQueue>();
  trayLink_.LinkTrayRequests(runMode_);
  if (!CreateMainWindow(pageUrl)) return false;
  // Needs the window made above and the flag that SwapPendingFiles filled in.
  trayLink_.ProcessTrayOperations(runMode_, trayReplaced);
  if (!background) mainWnd_->Host().Present();
  return true;
}

// A null folder becomes an empty string, for which the mutexes take no folder lock.
String ZMLauncherApp::GameFolder() {
  const wchar_t* folder = LauncherPaths::Instance().GetPaths().GetWorkingDirUnc();
  return folder ? String(folder) : String();
}

void ZMLauncherApp::ActivateRunningLauncher() {
  const std::uint32_t pid = zm::utils::FindProcessByPath(LauncherPaths::Instance().GetPaths().GetLauncherFile());
  if (pid != 0) zm::utils::ActivateProcessWindow(pid);
}

String ZMLauncherApp::PageUrl() const {
  String language;
  {
    // The block lets go of the configuration before the resources are asked for the page's folder.
    auto config = zm::utils::LauncherInfoSingle::Instance();
    language = config->settings.GetLang();
  }
  const wchar_t* folder = zm::utils::LocalizedResources::Instance().GetHtmlFolder(language.c_str(), L"en");
  return zm::utils::MakeLauncherPageUrl(LauncherPaths::Instance().GetPaths().GetLauncherFile(), folder ? folder : L"");
}

bool ZMLauncherApp::CreateMainWindow(const String& pageUrl) {
  std::unique_ptr<IPageHost> host = services_.createPageHost ? services_.createPageHost() : nullptr;
  if (!host) {
    // Without a window nobody could ever close this launcher.
    WriteLog(LOG_ERROR, L"The launcher's window cannot be shown: no display is available");
    return false;
  }
  MainWindowApplication application = ApplicationOfProcess();
  application.createTaskbarButton = services_.createTaskbarButton;
  mainWnd_ = std::make_unique<ZMLauncherWnd>(loop_, std::move(host), pageUrl, services_.activities,
                                             std::move(application));
  mainWnd_->SetOnDestroyed([this] { OnWindowClosed(); });
  // Set after mainWnd_, so a thread that sees true does not get ahead of the window's creation.
  hasMainWindow_ = true;
  SetApplicationMainWindow(mainWnd_->Ref());
  return true;
}

// Called for the main and the hidden window alike. The window object itself stays until the
// destructor; only the flag and the link go now.
void ZMLauncherApp::OnWindowClosed() {
  hasMainWindow_ = false;
  SetApplicationMainWindow({});
  loop_.Quit();
}

bool ZMLauncherApp::InitOpenPorts() {
  SetRunMode(RUN_MODE_OPEN_PORTS);
  return setup_.InitCommon(runMode_);
}

// The returned 0 carries no result. The outcome is in the termination word, which ExitInstance
// returns.
int ZMLauncherApp::Run() {
  if (runMode_ == RUN_MODE_OPEN_PORTS) {
    SetTerminationCode(OpenPorts::Execute(OpenPorts::MakeConsoleSink(), OpenPorts::MakeConsoleSink()).GetCode());
    return 0;
  }
  loop_.Run();
  return 0;
}

std::uint32_t ZMLauncherApp::ExitInstance() {
  TerminationCode code;
  code.SetCode(GetTerminationCode());
  if (runMode_ == RUN_MODE_CHECK_UPDATES || runMode_ == RUN_MODE_BACKGROUND || runMode_ == RUN_MODE_OPEN_PORTS) {
    code.SetMode(static_cast<std::uint32_t>(runMode_));
  }
  // Stored before Shutdown, which reads the word again for its stop line; the logged code and the
  // exit word then agree on the mode.
  SetTerminationCode(code.GetCode());
  Shutdown();
  return code.GetCode();
}

// The stop line must come before the log closes. The mutexes go last, so an instance waiting for
// them starts with this one's log already closed.
void ZMLauncherApp::Shutdown() {
  TerminationCode code;
  code.SetCode(GetTerminationCode());
  WriteLog(LOG_INFO, L"Stop. " + code.ToString());
  // Callbacks still running are not waited for.
  timerQueue_.reset();
  logFile_.Close();
  ReleaseClientMutex();
  ReleaseLauncherMutex();
}

void ZMLauncherApp::CreateTimerQueue() { timerQueue_ = std::make_unique<zm::platform::TimerQueue>(); }

// Without a queue, before the start-up makes it or after Shutdown, the callback is dropped and 0
// is returned.
zm::platform::TimerQueue::TimerId ZMLauncherApp::CreateTimer(std::function<void()> callback, std::uint32_t dueTimeMs) {
  return timerQueue_ ? timerQueue_->CreateTimer(dueTimeMs, std::move(callback)) : 0;
}

bool ZMLauncherApp::DeleteTimer(zm::platform::TimerQueue::TimerId timer) {
  return timerQueue_ && timerQueue_->DeleteTimer(timer);
}
