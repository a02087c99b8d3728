#pragma once
// The launcher's application object: one per process. It decides the run
// mode and runs the start-up in its order: the working folder, the
// localised texts and the configuration (Startup/), the guard against a
// second instance (Instance/), the log, a pending self-update and the tray
// updater's note (SelfUpdate/), the update folders; then it creates the
// main window and ends with the termination code as the process's exit
// word.
//
// The main thread runs InitInstance, then Run (the message loop, or the
// open-ports job), then ExitInstance. Other threads only store the
// termination code and use the timer queue.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "Base/Errors/TerminationCode.h"
#include "Base/Log/LogFile.h"
#include "Base/Process/CommandLineOptions.h"
#include "Base/Process/NamedEvent.h"
#include "Base/Text/String.h"
#include "Launcher/App/Instance/InstanceMutexes.h"
#include "Launcher/App/Instance/LauncherCommandLine.h"
#include "Launcher/Window/LauncherActivities.h"
#include "Launcher/Window/TaskbarButton.h"
#include "Launcher/App/SelfUpdate/SelfUpdateAtStart.h"
#include "Launcher/App/SelfUpdate/TrayUpdaterLink.h"
#include "Launcher/App/Startup/LauncherSetup.h"
#include "Launcher/App/Startup/StartupBoxes.h"
#include "Launcher/App/Startup/StartupConfiguration.h"
#include "Launcher/Page/PageHost.h"
#include "Platform/Messages/MessageLoop.h"
#include "Platform/Messages/TimerQueue.h"

class Activity;
class LauncherWndHidden;
class ZMLauncherWnd;

class ZMLauncherApp {
 public:
  // What the program brings that the launcher's own code cannot: the
  // window of the page (it opens the display), the check of the
  // check-only mode and the desktop's task list.
  struct Services {
    // Called once, on the main thread, when the main window is made; null
    // (or a null answer) when no window can be shown.
    std::function<std::unique_ptr<IPageHost>()> createPageHost;
    // The check of the check-only mode; a null answer runs no check.
    std::function<std::unique_ptr<Activity>()> createCheckUpdatesActivity;
    // The activities of the main window.
    LauncherActivities activities;
    // The main window's button on the desktop's task list; null for none.
    std::function<std::unique_ptr<TaskbarButton>()> createTaskbarButton;
  };

  static constexpr wchar_t kLauncherMutexName[] = L"sorvo_launcher_mutex";
  static constexpr wchar_t kClientMutexName[] = L"Sorvo";
  static constexpr wchar_t kTerminateEventName[] = L"sorvo_launcher_mutex_terminate";

  // commandLine: the program's arguments as one text.
  ZMLauncherApp(zm::platform::MessageLoop& loop, zm::String commandLine, Services services);
  ~ZMLauncherApp();
  ZMLauncherApp(const ZMLauncherApp&) = delete;
  ZMLauncherApp& operator=(const ZMLauncherApp&) = delete;

  // The application object of the process, or null.
  static ZMLauncherApp* Instance();

  // The start-up; false ends the process (ExitInstance still runs).
  bool InitInstance();
  // The open-ports job, or the message loop until the main window closes.
  int Run();
  // Adds the run mode to the termination code, shuts down, and returns the
  // word that becomes the exit word.
  std::uint32_t ExitInstance();
  // Logs the stop line, drops the timer queue, closes the log and releases
  // both mutexes. A second call finds nothing left to release.
  void Shutdown();

  RunMode GetRunMode() const { return runMode_; }
  // Any thread.
  void SetTerminationCode(std::uint32_t word) { terminationCode_.store(word); }
  std::uint32_t GetTerminationCode() const { return terminationCode_.load(); }
  // The reason bits of the stored word, the others unchanged; any thread.
  void SetTerminationReason(std::uint32_t reason);

  // The queue of CreateTimer (the start-up makes it before the main window).
  void CreateTimerQueue();
  // One-shot timers whose callbacks run on the queue's thread and only
  // post. 0 when there is no queue.
  zm::platform::TimerQueue::TimerId CreateTimer(std::function<void()> callback, std::uint32_t dueTimeMs);
  // Waits for a running callback; never from inside it.
  bool DeleteTimer(zm::platform::TimerQueue::TimerId timer);

  // The game-title and single-instance mutexes (the latter with the game
  // folder's lock). Releasing one that is not held does nothing.
  bool AcquireClientMutex() { return mutexes_.AcquireClientMutex(); }
  void ReleaseClientMutex() { mutexes_.ReleaseClientMutex(); }
  bool AcquireLauncherMutex() { return mutexes_.AcquireLauncherMutex(); }
  void ReleaseLauncherMutex() { mutexes_.ReleaseLauncherMutex(); }

  // The log file; false while it is closed.
  bool WriteToLogFile(const wchar_t* text) { return logFile_.WriteToLogFile(text); }

  ZMLauncherWnd* GetMainWnd() { return mainWnd_.get(); }
  // The main window, or the hidden window of the check-only mode, exists.
  // Any thread.
  bool HasMainWindow() const { return hasMainWindow_.load(); }

 private:
  // The start-up's boxes are the main window's native boxes.
  class NativeBoxes final : public StartupBoxes {
   public:
    void ShowWarning(const zm::String& text, bool withFooter) override;
    void ShowCriticalError(const zm::String& text, bool withFooter) override;
    void ShowCriticalErrorNamingLog(const zm::String& text, const zm::String& logFile) override;
    zm::String LocalizedText(const wchar_t* key) override;
  };

  // The working folder once the start-up has found it; empty before.
  static zm::String GameFolder();
  bool InitOpenPorts();
  // The check-only mode.
  bool RunCheckUpdates();
  void SetRunMode(RunMode mode);
  void ActivateRunningLauncher();
  bool CreateMainWindow(const zm::String& pageUrl);
  zm::String PageUrl() const;
  void OnWindowClosed();

  zm::platform::MessageLoop& loop_;
  zm::String commandLineText_;
  Services services_;
  CommandLineOptions commandLine_;
  NativeBoxes boxes_;
  InstanceMutexes mutexes_{kLauncherMutexName, kClientMutexName, commandLine_, &GameFolder};
  std::unique_ptr<zm::platform::TimerQueue> timerQueue_;
  zm::utils::LogFile logFile_;
  LauncherSetup setup_{logFile_, boxes_};
  StartupConfiguration configuration_{commandLine_, boxes_};
  SelfUpdateAtStart selfUpdate_{commandLine_, configuration_.Bootstrap(), boxes_};
  TrayUpdaterLink trayLink_{commandLine_};
  std::unique_ptr<zm::ipc::NamedEvent> terminateEvent_;
  std::atomic<std::uint32_t> terminationCode_{0};
  RunMode runMode_ = RUN_MODE_NORMAL;
  std::unique_ptr<ZMLauncherWnd> mainWnd_;
  std::unique_ptr<LauncherWndHidden> hiddenWnd_;
  std::atomic<bool> hasMainWindow_{false};
};
