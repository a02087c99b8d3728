#include "Launcher/Window/LauncherWnd.h"

#include "Base/Errors/TerminationCode.h"
#include "Base/Log/Log.h"
#include "Base/System/SettingValues.h"
#include "Content/Config/LauncherInfo.h"
#include "Launcher/App/LauncherApp.h"
#include "Launcher/Html/HtmlViewMessages.h"
#include "Launcher/Html/LauncherHtmlView.h"
#include "Launcher/System/UrlOpener.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Actions/Foundation/Action.h"
#include "Update/Activities/Activity.h"
#include "Update/Notices/LauncherMessages.h"

using zm::String;
using zm::utils::LOG_INFO;
using zm::utils::WriteLog;

ZMLauncherWnd::ZMLauncherWnd(zm::platform::MessageLoop& loop, std::unique_ptr<IPageHost> host, const String& url,
                             LauncherActivities activities)
    : zmHtmlWnd(loop, std::move(host), false), factories_(std::move(activities)) {
  CreateWnd(zm::platform::WindowRef());
  if (zmHtmlView* view = GetView()) {
    view->SetPostCmdCreator(&postCmdCreator_);
    view->Navigate(L"about:blank");
    view->Navigate(url);
  }
}

ZMLauncherWnd::~ZMLauncherWnd() {
  clientObserver_.Stop();
  killmeAction_.reset();
  // Activities still here (the window went without CloseLauncher) stop
  // before the window they post to.
  StopAndDeleteActivities();
  StopIdleShutdownTimer(false);
  StopRetryTimer(false);
}

bool ZMLauncherWnd::CreateWnd(zm::platform::WindowRef parent) {
  currentIcon_ = 0;
  updatePause_ = UpdatePause::None;
  retryTimer_ = 0;
  idleShutdownTimer_ = 0;
  minimized_ = false;
  attentionState_ = false;
  shutdownMsgShown_ = false;
  if (!Create(std::move(parent))) return false;
  SetApplicationIcon(kNormalIconId);
  return true;
}

std::unique_ptr<zmHtmlView> ZMLauncherWnd::CreateView(IPageHost& host, zm::platform::WindowRef parent) {
  return std::make_unique<LauncherHtmlView>(host, std::move(parent));
}

void ZMLauncherWnd::WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  if (IsDestroyed()) return;
  if (message == WM_USER_ON_POST_CMD) {
    OnPostCmd(reinterpret_cast<zm::http::PostCmd*>(wparam));
  } else if (message == WM_USER_ON_REDIRECT) {
    OnRedirect(reinterpret_cast<String*>(wparam));
  } else if (message == WM_TASKBAR_BUTTON_CREATED) {
    // The desktop's task list shows the window's own icon.
    SetApplicationIcon(currentIcon_);
  } else if (pvt_OnNotice(message, wparam, lparam) || pvt_OnTimerNotice(message, wparam, lparam) ||
             pvt_OnUpdaterMessage(message, wparam, lparam)) {
    return;
  } else {
    zmHtmlWnd::WindowProc(message, wparam, lparam);
  }
}

void ZMLauncherWnd::OnDocumentComplete() {
  zmHtmlView* view = GetView();
  if (!view) return;
  IPageHost& host = Host();
  host.Resize(view->GetBodyWidth(), view->GetBodyHeight());
  host.SetTitle(LocalizedText(L"SORVO_APP_TASKBAR_TITLE"));
  host.CenterOnScreen();
  ApplyWindowScaling();
  ZMLauncherApp* app = ZMLauncherApp::Instance();
  const bool background = app && app->GetRunMode() == RUN_MODE_BACKGROUND;
  host.Show(background ? IPageHost::ShowMode::Minimized : IPageHost::ShowMode::Normal);
  minimized_ = background;
  if (!background) host.Present();
}

void ZMLauncherWnd::OnSysCommand(std::uintptr_t command) {
  switch (command & ~static_cast<std::uintptr_t>(0xF)) {
    case kScClose:
      OnPostCmd_Exit();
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
  minimized_ = false;
}

void ZMLauncherWnd::OnRedirect(String* url) {
  const std::unique_ptr<String> owned(url);
  if (owned) OpenUrl(*owned);
}

void ZMLauncherWnd::OpenUrl(const String& url) { zm::utils::OpenInSystemBrowser(url); }

void ZMLauncherWnd::CloseLauncher(std::uint32_t code) {
  if (ZMLauncherApp* app = ZMLauncherApp::Instance()) app->SetTerminationCode(code);
  DeleteAllActivities();
  stats::ReportToCollector([](stats::StatisticsCollector& collector) { collector.OnLauncherClosed(); });
  PostMessage(zm::platform::kCloseMessage);
}

// The activity registry.

Activity* ZMLauncherWnd::GetActivityUpdate() const {
  const auto found = activities_.find(kActivityUpdateName);
  return found == activities_.end() ? nullptr : found->second.get();
}

Activity* ZMLauncherWnd::CreateActivityUpdate() {
  std::unique_ptr<Activity> activity = factories_.createUpdate ? factories_.createUpdate() : nullptr;
  Activity* created = activity.get();
  // An entry still held is stopped first: a worker must never outlive its owner.
  DeleteActivityUpdate();
  activities_[kActivityUpdateName] = std::move(activity);
  return created;
}

Activity* ZMLauncherWnd::CreateActivityDynamicContent(const String& url) {
  std::unique_ptr<Activity> activity =
      factories_.createDynamicContent ? factories_.createDynamicContent(url) : nullptr;
  Activity* created = activity.get();
  DeleteActivityDynamicContent();
  activities_[kActivityDynamicContentName] = std::move(activity);
  return created;
}

void ZMLauncherWnd::DeleteActivityUpdate() {
  const auto found = activities_.find(kActivityUpdateName);
  if (found == activities_.end()) return;
  // Taken out first: a message served while it stops may look at the registry.
  std::unique_ptr<Activity> activity = std::move(found->second);
  activities_.erase(found);
  if (activity) activity->Stop();
}

void ZMLauncherWnd::DeleteActivityDynamicContent() {
  const auto found = activities_.find(kActivityDynamicContentName);
  if (found == activities_.end()) return;
  std::unique_ptr<Activity> activity = std::move(found->second);
  activities_.erase(found);
  if (activity) activity->Stop();
}

void ZMLauncherWnd::StopAndDeleteActivities() {
  std::map<String, std::unique_ptr<Activity>> taken;
  taken.swap(activities_);
  for (auto& [name, activity] : taken) {
    if (activity) activity->Stop();
  }
}

void ZMLauncherWnd::DeleteAllActivities() {
  DeleteUpdateActivity();
  StopAndDeleteActivities();
}

void ZMLauncherWnd::StopUpdateActivity() {
  if (Activity* activity = GetActivityUpdate()) activity->Stop();
}

namespace {

bool IsActivityRunning(const Activity* activity) { return activity && activity->IsRunning(); }

}  // namespace

bool ZMLauncherWnd::IsUpdateActivityRunning() const { return IsActivityRunning(GetActivityUpdate()); }

void ZMLauncherWnd::StartDynamicContent(const String& url) {
  if (Activity* activity = CreateActivityDynamicContent(url)) activity->Start();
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

// Taskbar and icons. The desktops here show no progress on the task list,
// so the progress states end at the window's own state.

void ZMLauncherWnd::SetTaskbarProgressState(std::int32_t) {}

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

// Updater plug-in windows. Plug-ins here get no window of the launcher
// (their start record's window is null) and cannot hand it a window
// class, so a request to create a window creates none and leaves the
// caller's result untouched; the messages that end a plug-in's window or
// ask for attention keep their effect on the launcher's own window.

bool ZMLauncherWnd::pvt_OnUpdaterMessage(std::uint32_t message, std::uintptr_t wparam, std::intptr_t) {
  if (message == WM_USER_UPDATER_CREATE_WND || message == WM_USER_UPDATER_CREATE_WND2) {
    WriteLog(zm::utils::LOG_WARNING, L"An updater plug-in asked for a window; plug-in windows are not supported");
  } else if (message == WM_USER_UPDATER_PLUNGIN_CONTENT_LOADED) {
    ApplyWindowScaling();
  } else if (message == WM_USER_UPDATER_DESTROY_WND) {
    Host().SetSensitive(true);
    Host().Present();
  } else if (message == WM_USER_UPDATER_OVERRIDE_STATE) {
    if (wparam == 0) {
      SetApplicationIcon(kNormalIconId);
      attentionState_ = false;
    } else if (!attentionState_) {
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
