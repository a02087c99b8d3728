// The main window as a window: its first showing, its scale, its icon,
// the desktop's commands and the user's input, and the requests of updater
// plug-ins.

#include <algorithm>
#include <utility>
#include <vector>

#include "Base/Log/Log.h"
#include "Base/Log/StageTrace.h"
#include "Base/System/SettingValues.h"
#include "Content/Config/ConfigTexts.h"
#include "Content/Config/LauncherInfo.h"
#include "Launcher/Html/HtmlViewMessages.h"
#include "Launcher/Window/LauncherTexts.h"
#include "Launcher/Window/LauncherWnd.h"
#include "Update/Actions/Install/Plugins/UpdaterWindowChannel.h"
#include "Update/Activities/Activity.h"
#include "Update/Notices/LauncherMessages.h"
#include "Update/Notices/PageNotices.h"

using zm::String;
using zm::utils::WriteLog;

void ZMLauncherWnd::OnDocumentComplete() {
  zm::utils::TraceStage("page document complete");
  zmHtmlView* view = GetView();
  if (!view) return;
  IPageHost& host = Host();
  host.Resize(view->GetBodyWidth(), view->GetBodyHeight());
  host.SetTitle(LauncherText(L"SORVO_APP_TASKBAR_TITLE"));
  host.CenterOnScreen();
  ApplyWindowScaling();
  const bool background = application_.runsInBackground && application_.runsInBackground();
  host.Show(background ? IPageHost::ShowMode::Minimized : IPageHost::ShowMode::Normal);
  minimized_ = background;
  if (!background) host.Present();
}

void ZMLauncherWnd::OnSysCommand(std::uintptr_t command) {
  switch (command & ~static_cast<std::uintptr_t>(0xF)) {
    case kScClose:
      commands_.Exit();
      break;
    case kScMinimize:
      Minimize();
      break;
    case kScRestore:
      Restore();
      break;
    default:
      break;
  }
}

void ZMLauncherWnd::Minimize() {
  Host().Show(IPageHost::ShowMode::Minimized);
  minimized_ = true;
}

void ZMLauncherWnd::Restore() {
  Host().Show(IPageHost::ShowMode::Normal);
  OnMinimizedChanged(false);
}

void ZMLauncherWnd::OnMinimizedChanged(bool minimized) {
  if (minimized_ && !minimized) RestoreParkedUpdaterWnd();
  minimized_ = minimized;
}

// Window scaling.

bool ZMLauncherWnd::ApplyWindowScaling() {
  bool kept = true;
  std::int32_t displayScaling;
  std::int32_t step;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    displayScaling = config->settings.GetDisplayScaling();
    step = config->settings.GetWindowScaling();
  }
  const auto normalized = [&step] { return static_cast<std::int32_t>(zm::utils::NormalizeScalingIndex(step)); };
  if (displayScaling != zm::utils::DISPLAY_SCALING_SHOW) {
    if (normalized() != 1) step = 1;
    kept = false;
  }
  if (!zm::utils::WindowFitsScreen(GetPageWidth(), GetPageHeight(), step, Host().GetMonitors())) {
    if (normalized() != 1) step = 1;
  }
  if (!zm::utils::ApplyWindowScalingToHtmlView(*this, step)) {
    if (normalized() != 1) step = 1;
    kept = false;
  }
  // A plug-in's window speaks to the player at the launcher's scale.
  if (void* updaterWnd = updaterWnds_.Newest()) {
    Host().ScalePluginWindow(updaterWnd, zm::utils::GetScalingPercent(step));
  }
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    config->settings.SetWindowScaling(step);
  }
  PostSetOptWindowScaling(normalized());
  PlaceOversizedWindow();
  return kept;
}

void ZMLauncherWnd::PlaceOversizedWindow() {
  const zm::utils::MonitorRect window = Host().GetWindowRect();
  const zm::utils::MonitorRect desktop = Host().GetDesktopRect();
  const auto extent = [](std::int32_t from, std::int32_t to) {
    const std::int64_t size = static_cast<std::int64_t>(to) - from;
    return size < 0 ? -size : size;
  };
  const std::int64_t width = extent(window.left, window.right);
  const std::int64_t height = extent(window.top, window.bottom);
  if (height > extent(desktop.top, desktop.bottom) || width > extent(desktop.left, desktop.right)) {
    Host().Move(static_cast<std::int32_t>(desktop.right - width), desktop.top);
  }
}

void ZMLauncherWnd::InitWindowScalingOptions() {
  if (!ApplyWindowScaling()) return;
  const std::vector<zm::utils::MonitorRect> monitors = Host().GetMonitors();
  String json = L"{\"zoomlist\":{";
  for (std::int32_t step = 1; step <= 5; ++step) {
    const bool enabled = step == 1 || zm::utils::WindowFitsScreen(GetPageWidth(), GetPageHeight(), step, monitors);
    if (step > 1) json += L",";
    json += String::Format(L"\"%d\":{\"enabled\":\"%s\",\"label\":\"%s\"}", step,
                           String(enabled ? L"true" : L"false"), zm::utils::ScalingToPercentText(step));
  }
  json += L"}}";
  page_.Call(L"initWindowScalingOptions", {json});
}

// Display changes.

namespace {

// A piece of a window this big (or a whole side shorter than this) is
// enough for the user to see it and take hold of it.
constexpr std::int64_t kGraspableSide = 64;

// Some monitor shows a graspable piece of the window.
bool IsOnSomeMonitor(const zm::utils::MonitorRect& window, const std::vector<zm::utils::MonitorRect>& monitors) {
  const std::int64_t needWidth = std::min<std::int64_t>(kGraspableSide, std::int64_t{window.right} - window.left);
  const std::int64_t needHeight = std::min<std::int64_t>(kGraspableSide, std::int64_t{window.bottom} - window.top);
  for (const zm::utils::MonitorRect& monitor : monitors) {
    const std::int64_t width = std::int64_t{std::min(window.right, monitor.right)} - std::max(window.left, monitor.left);
    const std::int64_t height = std::int64_t{std::min(window.bottom, monitor.bottom)} - std::max(window.top, monitor.top);
    if (width > 0 && height > 0 && width >= needWidth && height >= needHeight) return true;
  }
  return false;
}

}  // namespace

void ZMLauncherWnd::OnDisplayChange() {
  // Before the first layout there is nothing to fit: that layout scales
  // for the screen as it is then.
  if (GetPageWidth() <= 0 || GetPageHeight() <= 0) return;
  // Judged where the window is now: the desktop may carry out the scale's
  // own move only later.
  const std::vector<zm::utils::MonitorRect> monitors = Host().GetMonitors();
  if (!monitors.empty() && !IsOnSomeMonitor(Host().GetWindowRect(), monitors)) {
    WriteLog(zm::utils::LOG_INFO, L"The display change left the window off every monitor; it is centred again");
    Host().CenterOnScreen();
  }
  InitWindowScalingOptions();
}

void ZMLauncherWnd::SetApplicationIcon(std::int32_t iconId) {
  if (iconId == 0) return;
  currentIcon_ = iconId;
  // The attention icon shows as a mark over the normal one.
  if (iconId == kAttentionIconId) {
    Host().SetIcon(kAttentionIconId + 1, true);
  } else {
    Host().SetIcon(iconId, false);
  }
}

bool ZMLauncherWnd::PreTranslateMessage(const PageInput& input) {
  // Someone is at the window: a running idle-shutdown wait starts over.
  PostModifyShutdownTimer(1);
  if (input.kind == PageInput::Kind::KeyDown && input.ctrl && input.key == 'L') {
    // The update's state for the log, when there is an update to ask.
    if (Activity* update = activities_.GetActivityUpdate()) {
      zm::utils::WriteLog(zm::utils::LOG_INFO, update->GetStateText());
      return true;
    }
  }
  return zmHtmlWnd::PreTranslateMessage(input);
}

// Updater plug-in windows. Plug-ins send their messages through the
// updater window channel, which hands each to OnUpdaterRequest with the
// plug-in's window factory; the windows themselves belong to the page host.
// A second create makes a second window, and the messages act on the newest
// from then on; the older one is left to its plug-in, and the launcher's
// clean-up as the plug-in is unloaded takes away every window it made.

void ZMLauncherWnd::ServeUpdaterPlugins() {
  IPageHost::WindowReports reports;
  reports.minimizedChanged = [this](bool minimized) { OnMinimizedChanged(minimized); };
  reports.pluginWindowGone = [this](void* window) { OnUpdaterWndGone(window); };
  Host().SetWindowReports(std::move(reports));
  UpdaterWindowChannel::Instance().Open(
      Ref(), [this](const UpdaterWindowRequest& request) { return OnUpdaterRequest(request); }, this);
}

void ZMLauncherWnd::StopServingUpdaterPlugins() {
  UpdaterWindowChannel::Instance().Close(this);
  Host().SetWindowReports(IPageHost::WindowReports());
}

void ZMLauncherWnd::OnDestroy() {
  StopServingUpdaterPlugins();
  DestroyUpdaterWnds(updaterWnds_.TakeAll());
  zmHtmlWnd::OnDestroy();
}

void ZMLauncherWnd::DestroyUpdaterWnds(const std::vector<void*>& windows) {
  for (void* window : windows) Host().DestroyPluginWindow(window);
}

std::intptr_t ZMLauncherWnd::OnUpdaterRequest(const UpdaterWindowRequest& request) {
  if (IsDestroyed()) return 0;
  if (request.message == WM_USER_UPDATER_CREATE_WND || request.message == WM_USER_UPDATER_CREATE_WND2) {
    return OnUpdaterCreateWnd(request) ? 1 : 0;
  }
  if (request.unloading) {
    // The launcher's own clean-up: every window of that plug-in, and no other.
    const bool hadNewest = updaterWnds_.Newest() != nullptr;
    const std::vector<void*> owned = updaterWnds_.TakeOwnedBy(request.owner);
    if (owned.empty()) return 1;
    DestroyUpdaterWnds(owned);
    // Usable again unless a window of another plug-in still waits.
    if ((hadNewest && !updaterWnds_.Newest()) || updaterWnds_.Empty()) {
      Host().SetSensitive(true);
      Host().Present();
    }
    return 1;
  }
  return OnUpdaterMessage(request.message, request.wparam, request.lparam) ? 1 : 0;
}

bool ZMLauncherWnd::OnUpdaterCreateWnd(const UpdaterWindowRequest& request) {
  if (!request.createWindow) return false;
  const bool modal = request.message == WM_USER_UPDATER_CREATE_WND2;
  // Made while the launcher sits minimized in the background: it waits
  // until the user brings the launcher back.
  const bool park = modal && minimized_ && application_.runsInBackground && application_.runsInBackground();
  void* window = Host().CreatePluginWindow(request.createWindow, !park);
  if (!window) {
    WriteLog(zm::utils::LOG_WARNING, L"An updater plug-in's window could not be made");
    return false;
  }
  updaterWnds_.Add(window, request.owner, park);
  if (request.lparam) *reinterpret_cast<void**>(request.lparam) = window;
  // The user deals with the plug-in's window first.
  if (modal) Host().SetSensitive(false);
  return true;
}

void ZMLauncherWnd::RestoreParkedUpdaterWnd() {
  const std::vector<void*> parked = updaterWnds_.TakeParked();
  if (parked.empty()) return;
  std::int32_t step;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    step = config->settings.GetWindowScaling();
  }
  for (void* window : parked) {
    Host().ScalePluginWindow(window, zm::utils::GetScalingPercent(step));
    Host().CenterPluginWindowOnDesktop(window);
    Host().ShowPluginWindow(window);
  }
}

void ZMLauncherWnd::OnUpdaterWndGone(void* window) {
  // The one the launcher waits for was closed by its own code or the
  // desktop: the launcher is usable again.
  if (!updaterWnds_.Forget(window)) return;
  Host().SetSensitive(true);
  Host().Present();
}

bool ZMLauncherWnd::OnUpdaterMessage(std::uint32_t message, std::uintptr_t wparam, std::intptr_t) {
  if (message == WM_USER_UPDATER_REQUEST) {
    UpdaterWindowChannel::Instance().ServeNext();
  } else if (message == WM_USER_UPDATER_CREATE_WND || message == WM_USER_UPDATER_CREATE_WND2) {
    // Only the channel carries the plug-in's window factory.
    WriteLog(zm::utils::LOG_WARNING, L"A window was asked for outside the updater plug-ins' channel; none is made");
  } else if (message == WM_USER_UPDATER_PLUNGIN_CONTENT_LOADED) {
    ApplyWindowScaling();
  } else if (message == WM_USER_UPDATER_DESTROY_WND) {
    // The newest only: an older window stays its plug-in's.
    if (void* newest = updaterWnds_.TakeNewest()) Host().DestroyPluginWindow(newest);
    Host().SetSensitive(true);
    Host().Present();
  } else if (message == WM_USER_UPDATER_OVERRIDE_STATE) {
    if (wparam == 0) {
      SetApplicationIcon(kNormalIconId);
      // The task list shows the page's state again.
      if (attentionState_ && taskbar_) taskbar_->SetProgressState(statusProgress_);
      attentionState_ = false;
    } else if (!attentionState_) {
      if (taskbar_) taskbar_->SetProgressState(TaskbarButton::ProgressState::Error);
      SetApplicationIcon(kAttentionIconId);
      attentionState_ = true;
    }
  } else if (message == USER_WM_SHOW_MESSAGEBOX) {
    PostMessage(WM_USER_UPDATER_OVERRIDE_STATE, 1);
  } else {
    return false;
  }
  return true;
}
