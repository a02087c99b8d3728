/*
 * Hands the launcher over to a new instance: activities end first, then the new process is
 * started, and only if that worked does this one give up its mutexes and close.
 */
#include "Launcher/App/LauncherRestart.h"

#include "Base/Errors/TerminationCode.h"
#include "Base/Log/Log.h"
#include "Launcher/App/LauncherApp.h"
#include "Launcher/Window/LauncherWnd.h"
#include "Launcher/App/SelfUpdate/RestartedInstance.h"
#include "Platform/Messages/MessageIds.h"
#include "Update/Notices/PageNotices.h"

using zm::String;
using zm::utils::LOG_INFO;
using zm::utils::WriteLog;

namespace {

// Takes down the messages of the running update and leaves the page in a canceled state with an
// error box.
void ShowRestartFailure() {
  PostSetLaunchButtonEnabled(false);
  PostCloseClientAlert();
  PostCloseRestartMsg();
  ShowUpdateFailedState(ZMLauncherWnd::LocalizedText(L"UPDATE_STATE_CANCELED").c_str());
  PostCriticalErrorWithFooter(ZMLauncherWnd::LocalizedText(L"UPDATE_PROCESS").c_str(),
                              ZMLauncherWnd::LocalizedText(L"UPDATE_ERROR_LAUNCHER").c_str(), 0);
}

}  // namespace

bool RestartLauncher(bool apply, const wchar_t* version, const std::function<void()>& deleteActivities) {
  WriteLog(LOG_INFO, L"Restarting...");
  if (deleteActivities) deleteActivities();
  ZMLauncherApp* app = ZMLauncherApp::Instance();
  const bool background = app && app->GetRunMode() == RUN_MODE_BACKGROUND;
  const bool started = StartRestartedInstance(apply, String(version ? version : L""), background);
  // Without a window there is no page to show a failure or offer Retry, so this returns true even
  // when nothing was started.
  if (!app || !app->HasMainWindow()) return true;
  if (!started) {
    ShowRestartFailure();
    return false;
  }
  app->SetTerminationCode(zm::utils::TerminationCode(zm::utils::CR_SELF_RESTART).GetCode());
  // Shutting down before the close message frees the mutexes at once; the new instance need not
  // wait for the window.
  app->Shutdown();
  if (ZMLauncherWnd* window = app->GetMainWnd()) window->PostMessage(zm::platform::kCloseMessage);
  return true;
}
