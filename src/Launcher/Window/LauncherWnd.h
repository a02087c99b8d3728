#pragma once
// The launcher's main window in the normal and background modes: the host
// of the launcher page, where the page's commands and the workers' notices
// arrive on the UI thread and go to the part that serves them (activities,
// page calls, commands, Play, options, timers). It shows itself once the
// page has loaded, keeps the application icon and the window's scale, and
// closes only through CloseLauncher, which leaves the termination code.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Base/Text/String.h"
#include "Launcher/Html/HtmlWnd.h"
#include "Launcher/Page/LauncherPostCmdCreator.h"
#include "Launcher/System/SleepWatchdog.h"
#include "Launcher/Window/ActivityHost.h"
#include "Launcher/Window/ClientLauncher.h"
#include "Launcher/Window/IdleAndRetryTimers.h"
#include "Launcher/Window/LauncherActivities.h"
#include "Launcher/Window/MainWindowApplication.h"
#include "Launcher/Window/OptionsChange.h"
#include "Launcher/Window/PageCalls.h"
#include "Launcher/Window/PageCommands.h"
#include "Launcher/Window/TaskbarButton.h"
#include "Launcher/Window/UpdaterWindows.h"

class Activity;
struct UpdaterWindowRequest;

class ZMLauncherWnd : public zmHtmlWnd {
 public:
  static constexpr const wchar_t* kActivityUpdateName = ActivityHost::kActivityUpdateName;
  static constexpr const wchar_t* kActivityDynamicContentName = ActivityHost::kActivityDynamicContentName;
  static constexpr const wchar_t* kClientRunningBoxId = ClientLauncher::kClientRunningBoxId;

  // Creates the window and navigates it to "about:blank", then to url.
  ZMLauncherWnd(zm::platform::MessageLoop& loop, std::unique_ptr<IPageHost> host, const zm::String& url,
                LauncherActivities activities, MainWindowApplication application);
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

  // Boxes for the time before the page exists (NativeBoxes).
  static void ShowNativeWarningBox(const zm::String& text, bool withFooter);
  // logFile, when given, follows the footer.
  static void ShowNativeCriticalErrorBox(const zm::String& text, bool withFooter,
                                         const zm::String& logFile = zm::String());
  static void ShowNativeMessageBox(const zm::String& caption, const zm::String& first, const zm::String& second,
                                   const zm::String& third, unsigned style);
  // The text of the key in the configured language, English as fallback.
  static zm::String LocalizedText(const wchar_t* key);

  // The activity registry is ActivityHost's (creating, starting and deleting
  // the update's activity), the idle and retry waits IdleAndRetryTimers', the
  // automatic update's start PageCommands'; the window's parts call them.
  void StopUpdateActivity() { activities_.StopUpdateActivity(); }
  bool IsUpdateActivityRunning() const { return activities_.IsUpdateActivityRunning(); }

  // Applies the configured window scale; true when it was kept.
  bool ApplyWindowScaling();
  // Moves a window larger than the desktop to its top-right corner.
  void PlaceOversizedWindow();
  void InitWindowScalingOptions();
  void SetApplicationIcon(std::int32_t iconId);

  UpdatePause GetUpdatePause() const { return activities_.GetUpdatePause(); }
  bool IsAttentionState() const { return attentionState_; }
  std::int32_t GetCurrentIcon() const { return currentIcon_; }
  // The updater window the plug-ins' messages act on (the newest) is up;
  // some plug-in window is kept hidden until the launcher is brought back.
  bool HasUpdaterWnd() const { return updaterWnds_.Newest() != nullptr; }
  bool IsUpdaterWndParked() const { return updaterWnds_.AnyParked(); }

  // The launcher's restart, asked for by the update (ZM_ON_RESTART_LAUNCHER_EVT):
  // apply the pending updates, commit the version when one is given. The
  // launcher's own restart unless a handler is set (tests).
  using RestartHandler = std::function<void(bool apply, const std::optional<zm::String>& version)>;
  void SetRestartHandler(RestartHandler handler) { onRestart_ = std::move(handler); }
  void OnRestartRequest(bool apply, const std::optional<zm::String>& version);

  // Page commands.
  void OnPostCmd(zm::http::PostCmd* command) { commands_.OnPostCmd(command); }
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
  // Stops serving updater plug-ins and takes their windows away.
  void OnDestroy() override;
  // The screen changed: the scale is applied again (the page's scale
  // choices refreshed when it was kept), and a window the change left off
  // every monitor is centred on the screen.
  void OnDisplayChange() override;

 private:
  // Registered messages of the workers; true when handled.
  bool OnNotice(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
  // Messages of updater plug-ins; true when handled.
  bool OnUpdaterMessage(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
  // The updater plug-ins' channel, open while the window can serve it, and
  // what its messages do; a message's result goes back to the plug-in.
  void ServeUpdaterPlugins();
  void StopServingUpdaterPlugins();
  std::intptr_t OnUpdaterRequest(const UpdaterWindowRequest& request);
  bool OnUpdaterCreateWnd(const UpdaterWindowRequest& request);
  void OnUpdaterWndGone(void* window);
  void DestroyUpdaterWnds(const std::vector<void*>& windows);
  void OnMinimizedChanged(bool minimized);
  void RestoreParkedUpdaterWnd();
  void OnRedirect(zm::String* url);
  void SetStatusMsg(const zm::String& text, std::int32_t kind);
  void SetTaskbarProgressState(std::int32_t kind);
  void SetProgress(std::int32_t percent, const zm::String& statsText, const zm::String& speedText);

  MainWindowApplication application_;
  LauncherPostCmdCreator postCmdCreator_;
  ActivityHost activities_;
  PageCalls page_;
  IdleAndRetryTimers timers_;
  ClientLauncher client_;
  OptionsChange options_;
  PageCommands commands_;
  bool minimized_ = false;
  bool attentionState_ = false;
  // The updater plug-ins' windows (the page host's) and the plug-ins that
  // asked for them.
  UpdaterWindows updaterWnds_;
  std::int32_t currentIcon_ = 0;
  std::unique_ptr<TaskbarButton> taskbar_;
  // The task-list state of the last status text, shown again when the
  // attention state ends.
  TaskbarButton::ProgressState statusProgress_ = TaskbarButton::ProgressState::NoProgress;
  RestartHandler onRestart_;
  SleepWatchdog sleepWatchdog_;
};
