// The main window's look at the user's input before the page gets it.

#include "Base/Log/Log.h"
#include "Launcher/Window/LauncherWnd.h"
#include "Update/Activities/Activity.h"
#include "Update/Notices/PageNotices.h"

bool ZMLauncherWnd::PreTranslateMessage(const PageInput& input) {
  // Someone is at the window: a running idle-shutdown wait starts over.
  PostModifyShutdownTimer(1);
  if (input.kind == PageInput::Kind::KeyDown && input.ctrl && input.key == 'L') {
    // The update's state for the log, when there is an update to ask.
    if (Activity* update = GetActivityUpdate()) {
      zm::utils::WriteLog(zm::utils::LOG_INFO, update->GetStateText());
      return true;
    }
  }
  return zmHtmlWnd::PreTranslateMessage(input);
}
