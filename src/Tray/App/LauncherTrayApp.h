#pragma once
// One start of the tray updater. Every launcher starts the tray updater of
// its own installation with a request; the instance decides at start-up
// whether it becomes the host (the one instance of the user's session that
// keeps the games and runs their launchers) or a guest that hands its
// request to the host and ends. A newer build takes the host role over from
// an older host. A "shutdown" request asks the host to drop this
// installation's game and, when the host runs from this folder, waits (for a
// while) for it to end.

#include <cstdint>
#include <memory>
#include <utility>

#include "Base/Text/String.h"
#include "Platform/Messages/MessageLoop.h"
#include "Tray/HostWindow/MainWndStub.h"
#include "Tray/Messaging/SharedMemory.h"
#include "Tray/Settings/TrayCommandLine.h"
#include "Tray/Diagnostics/TrayLog.h"

// "5.0" for 500, "5.12" for 512; "unknown" for 0.
zm::String GenerationToString(std::int32_t generation);

class LauncherTrayApp {
 public:
  // How long a "shutdown" request waits for a host of its folder to end.
  static constexpr int kHostShutdownWaitMs = 30000;

  // commandLine: the program's arguments as one text; desktop: the host
  // window's notification area and dialogs.
  LauncherTrayApp(zm::platform::MessageLoop& loop, zm::String commandLine, MainWndStub::Services desktop);
  ~LauncherTrayApp();
  LauncherTrayApp(const LauncherTrayApp&) = delete;
  LauncherTrayApp& operator=(const LauncherTrayApp&) = delete;

  // True when the instance goes on into the message loop (host, guest,
  // shutdown request, or a refused host that closes itself).
  bool InitInstance();
  // The process's exit code.
  int ExitInstance();

  // Gives the host role up (for the hand-over to a newer instance).
  void ReleaseHostStatus();
  // The request for command, built from this installation, to the target
  // window; true when it was handled there.
  bool SendCliRequest(std::uint32_t target, std::int32_t protocol, const zm::String& command);

  MainWndStub* Window() { return window_.get(); }

 private:
  bool CheckSelfExecutable(zm::String& folder, zm::String& name);
  void LogStartInfo(const zm::String& name);
  bool CheckTrayOperationsAllowed();
  bool CheckWorkingDir(const zm::String& folder);
  bool LoadLocalizedResources();
  bool LoadConfiguration();
  bool SetupMessageFilter();
  void RecaptureHostIfNewer();
  bool IsCommandAllowed(zm::String& reason);
  bool AttachAsHost();
  bool AttachAsGuest();
  bool PerformShutdownRequest();
  void BuildDefaultSyncMessage(zm::ipc::protocol_v1::Message& message);
  bool SendMessageToHost(std::uint32_t target, const zm::ipc::protocol_v1::Message& message);
  void pvt_createWindow();
  void pvt_useLog(std::unique_ptr<TrayLog> log);
  void pvt_close();

  zm::platform::MessageLoop& loop_;
  zm::String commandLine_;
  MainWndStub::Services desktop_;
  std::unique_ptr<TrayLog> log_;
  std::unique_ptr<zm::ipc::protocol_v1::MasterTrayInfo> hostStatus_;
  TrayRequest request_;
  // Version text and comment of the own executable.
  std::pair<zm::String, zm::String> versionInfo_;
  std::unique_ptr<MainWndStub> window_;
};
