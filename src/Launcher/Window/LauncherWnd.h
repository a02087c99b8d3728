#pragma once
// The launcher's main window in the normal and background modes: the host
// of the launcher page, where the page's commands and the workers' notices
// arrive on the UI thread. It owns the activities (by name), watches the
// game client, shows itself once the page has loaded and closes only
// through CloseLauncher, which leaves the termination code.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <vector>

#include "Base/Http/LauncherPostCmdCreator.h"
#include "Base/Text/String.h"
#include "Launcher/Window/LauncherActivities.h"
#include "Launcher/Html/HtmlWnd.h"
#include "Launcher/System/ClientProcessObserver.h"
#include "Launcher/System/SleepWatchdog.h"
#include "Platform/Messages/TimerQueue.h"
#include "Update/Notices/PageNotices.h"

class Action;
class Activity;

// Why the update activity is held.
enum class UpdatePause : std::int32_t {
  None = 0,
  CancelledByUser = 1,
  // The update ran when the game client started; it resumes when the client ends.
  ClientRunning = 2,
};

class ZMLauncherWnd : public zmHtmlWnd {
 public:
  static constexpr wchar_t kActivityUpdateName[] = L"ActivityUpdate";
  static constexpr wchar_t kActivityDynamicContentName[] = L"ActivityDynamicContent";
  static constexpr wchar_t kClientRunningBoxId[] = L"id_message_box_client_running";
  // The first argument of the game client: wait for the game-title mutex.
  static constexpr wchar_t kClientWaitArgument[] = L"sorvo_wait_for_mutex";
  static constexpr std::size_t kMaxClientPathLength = 259;

  // Creates the window and navigates it to "about:blank", then to url.
  ZMLauncherWnd(zm::platform::MessageLoop& loop, std::unique_ptr<IPageHost> host, const zm::String& url,
                LauncherActivities activities = {});
  ~ZMLauncherWnd() override;

  bool CreateWnd(zm::platform::WindowRef parent) override;

  // Stores the code, stops every activity, lets the statistics know and
  // closes the window; the application's exit turns the code into the
  // exit word.
  void CloseLauncher(std::uint32_t code);
  // The system browser, for web and mail addresses only.
  void OpenUrl(const zm::String& url);
  void Minimize();
  void Restore();

  // Boxes for the time before the page exists: captioned with the game's
  // title, the heading, the text and, withFooter, the log hint. They need
  // no window.
  static void ShowNativeWarningBox(const zm::String& text, bool withFooter);
  static void ShowNativeCriticalErrorBox(const zm::String& text, bool withFooter);
  static void ShowNativeMessageBox(const zm::String& caption, const zm::String& first, const zm::String& second,
                                   const zm::String& third, unsigned style);
  // The text of the key in the configured language, English as fallback.
  static zm::String LocalizedText(const wchar_t* key);

  // The activity registry.
  Activity* GetActivityUpdate() const;
  Activity* CreateActivityUpdate();
  Activity* CreateActivityDynamicContent(const zm::String& url);
  void DeleteActivityUpdate();
  void DeleteActivityDynamicContent();
  void StopAndDeleteActivities();
  void DeleteUpdateActivity() { DeleteActivityUpdate(); }
  // The update activity first, then the others.
  void DeleteAllActivities();
  void StopUpdateActivity();
  bool IsUpdateActivityRunning() const;
  // (Re)starts the registered update activity after saving the configuration.
  bool StartUpdateActivity();
  void StartDynamicContent(const zm::String& url);

  // Applies the configured window scale; true when it was kept.
  bool ApplyWindowScaling();
  // Moves a window larger than the desktop to its top-right corner.
  void PlaceOversizedWindow();

  UpdatePause GetUpdatePause() const { return updatePause_; }
  bool IsAttentionState() const { return attentionState_; }
  std::int32_t GetCurrentIcon() const { return currentIcon_; }

  // The waits of the retry and the idle shutdown; log: say so in the log.
  // restartOnly renews a pending wait only; finalStage is the countdown.
  void StartIdleShutdownTimer(bool restartOnly, bool finalStage);
  void StopIdleShutdownTimer(bool log);
  void StartRetryTimer();
  void StopRetryTimer(bool log);

  // Page-script calls.
  void SetStatusMsg(const zm::String& text, std::int32_t kind);
  void SetProgress(std::int32_t percent, const zm::String& statsText, const zm::String& speedText);
  void SetProgressButton(std::int32_t type, bool delayed);
  void SetLaunchButtonEnabled(bool enabled);
  void ShowMessageBox(const zm::String& title, const zm::String& text, std::uint32_t flags);
  void ShowTrackableMessageBox(const zm::String& title, const zm::String& text, std::uint32_t flags,
                               const zm::String& id);
  void HideTrackableMessageBox(const zm::String& id);
  void ShowRestartMsg();
  void CloseRestartMsg();
  void ShowShutdownMsg();
  void CloseShutdownMsg();
  void SetDynamicContent(const zm::String& html);
  void SetCarousel(const zm::String& html);
  void UpdateContentList();
  void CloseClientAlertPermanently();
  void InitLaunchTypes(const zm::String& json);
  void InitLangs(const std::vector<zm::String>& ids);
  void SelectLang(const zm::String& id);
  void SetUpdateURL(const zm::String& url);
  void SetOptionsSeedingMode(std::int32_t value);
  void SetOptionsAutoUpdateType(std::uint32_t value);
  void SetPreloadState(std::int32_t value);
  void SetOptionsDisplayPreload();
  void SetOptionsDisplaySeedingMode(std::int32_t value);
  void SetAutoUpdateControl(std::int32_t state, const zm::String& tooltip);
  void SetDisplayRecovery();
  void SetOptionsTorrentPort(std::int32_t port);
  void SetLaunchCount(std::int32_t count);
  void SetOptionsDownloadingSpeedLimit(std::uint32_t limit);
  void InitSpeedLimits();
  void InitWindowScalingOptions();
  void SetWindowScaling(std::int32_t step);
  void SetOpenportsExecutionResult(bool success, const zm::String& text);
  void EnabledMigrationToZmcMode();
  void SetApplicationIcon(std::int32_t iconId);

  // The launcher's restart, asked for by the update (ZM_ON_RESTART_LAUNCHER_EVT):
  // apply the pending updates, commit the version when one is given. The
  // launcher's own restart unless a handler is set (tests).
  using RestartHandler = std::function<void(bool apply, const std::optional<zm::String>& version)>;
  void SetRestartHandler(RestartHandler handler) { onRestart_ = std::move(handler); }
  void OnRestartRequest(bool apply, const std::optional<zm::String>& version);

  // Page commands.
  void OnPostCmd(zm::http::PostCmd* command);
  void InitAutoUpdateControl();
  // The install-mode slides' page at path into the page's carousel.
  void LoadInstallMode(const zm::String& path);

 protected:
  void WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override;
  // First layout of the loaded page.
  void OnDocumentComplete() override;
  void OnSysCommand(std::uintptr_t command) override;
  // Any input holds off the idle shutdown; Ctrl+L logs the update's state.
  bool PreTranslateMessage(const PageInput& input) override;
  std::unique_ptr<zmHtmlView> CreateView(IPageHost& host, zm::platform::WindowRef parent) override;

 private:
  // Registered messages of the workers; true when handled.
  bool pvt_OnNotice(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
  // Messages of updater plug-ins; true when handled.
  bool pvt_OnUpdaterMessage(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
  // Messages of the timers; true when handled.
  bool pvt_OnTimerNotice(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
  void OnModifyShutdownTimer(std::uintptr_t operation);
  void OnShutdownTimerExpired(std::uintptr_t stage);
  void OnRetryTimerExpired();
  // Timer-queue callbacks: they only post to the application's main window.
  static void ShutdownTimerCallback(bool finalStage);
  static void ShutdownIdleTimerCallback();
  static void ShutdownFinalTimerCallback();
  static void RetryTimerCallback();
  void OnRedirect(zm::String* url);
  void SetTaskbarProgressState(std::int32_t kind);

  void OnPostCmd_Play(const zm::http::PostCmd& command);
  void OnPostCmd_Exit();
  void OnPostCmd_ExitYes();
  void OnPostCmd_Cancel();
  void OnPostCmd_Continue();
  void OnPostCmd_Retry();
  void OnPostCmd_StartDrag();
  void OnPostCmd_LoadLauncher();
  void OnPostCmd_OpenUri(const zm::http::PostCmd& command);
  void OnPostCmd_OpenLocalUri(const zm::http::PostCmd& command);
  void OnPostCmd_MailTo(const zm::http::PostCmd& command);
  void OnPostCmd_ChangeOptions(const zm::http::PostCmd& command);
  void OnPostCmd_LaunchIntegrity();
  void OnPostCmd_OpenPorts();
  void OnPostCmd_InstallZmc();
  void pvt_ResetRetryRecord();
  // The slides of a first installation, when the installed set fits.
  void pvt_LoadInstallModeSlides();

  void OnClientStarted(ClientProcessObserver::Process process);
  void OnClientExited();

  void pvt_CallPage(const wchar_t* function, const std::vector<zm::String>& arguments = {});

  LauncherPostCmdCreator postCmdCreator_;
  LauncherActivities factories_;
  std::map<zm::String, std::unique_ptr<Activity>> activities_;
  std::unique_ptr<Action> killmeAction_;
  ClientProcessObserver clientObserver_;
  bool minimized_ = false;
  bool attentionState_ = false;
  bool shutdownMsgShown_ = false;
  zm::platform::TimerQueue::TimerId retryTimer_ = 0;
  zm::platform::TimerQueue::TimerId idleShutdownTimer_ = 0;
  std::int32_t currentIcon_ = 0;
  UpdatePause updatePause_ = UpdatePause::None;
  RestartHandler onRestart_;
  SleepWatchdog sleepWatchdog_;
};
