#pragma once
// The page's commands, dispatched on the UI thread one at a time in the
// order the page posted them: Play and the options go to their own parts,
// the others hold, restart or stop the update, open addresses and files,
// or end the launcher.

#include <cstdint>
#include <functional>
#include <memory>

#include "Base/Text/String.h"
#include "Launcher/Page/PostCmd.h"

class Action;
class ActivityHost;
class ClientLauncher;
class IdleAndRetryTimers;
class OptionsChange;
class PageCalls;

class PageCommands {
 public:
  // What the commands ask of the window that shows the page.
  struct WindowCalls {
    // Ends the launcher with a termination code.
    std::function<void(std::uint32_t code)> closeLauncher;
    std::function<void()> minimize;
    std::function<void()> beginMoveDrag;
    // The system browser, for web and mail addresses only.
    std::function<void(const zm::String& url)> openUrl;
    std::function<void()> initWindowScalingOptions;
  };

  PageCommands(WindowCalls window, ActivityHost& activities, IdleAndRetryTimers& timers, PageCalls& page,
               ClientLauncher& client, OptionsChange& options);
  ~PageCommands();
  PageCommands(const PageCommands&) = delete;
  PageCommands& operator=(const PageCommands&) = delete;

  // Takes the command; null does nothing.
  void OnPostCmd(zm::http::PostCmd* command);
  // Exit: at once, or the page asks first while the install mode is on.
  void Exit();
  void InitAutoUpdateControl();

 private:
  void OnExitYes();
  void OnCancel();
  void OnContinue();
  void OnRetry();
  void OnLoadLauncher();
  void OnOpenUri(const zm::http::PostCmd& command);
  void OnOpenLocalUri(const zm::http::PostCmd& command);
  void OnMailTo(const zm::http::PostCmd& command);
  void OnLaunchIntegrity();
  void OnOpenPorts();
  void OnInstallZmc();
  void Close(std::uint32_t code);

  WindowCalls window_;
  ActivityHost& activities_;
  IdleAndRetryTimers& timers_;
  PageCalls& page_;
  ClientLauncher& client_;
  OptionsChange& options_;
  std::unique_ptr<Action> killmeAction_;
};
