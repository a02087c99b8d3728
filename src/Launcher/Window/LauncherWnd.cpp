/*
 * Turns the messages that reach the main window into calls on the parts that do the work. The
 * constructor wires those parts together through callbacks, creates the window and starts the
 * page. WindowProc then offers a message to one handler after another until one takes it. Texts
 * travel as blocks whose address is in wparam, and PostedTexts frees them once the message is
 * served. Status and progress go both to the page and to the task-list button. CloseLauncher ends
 * the run by storing the code, deleting the activities and posting the close message.
 */
#include "Launcher/Window/LauncherWnd.h"

#include <optional>
#include <vector>

#include "Base/Log/Log.h"
#include "Base/Log/StageTrace.h"
#include "Launcher/Html/HtmlViewMessages.h"
#include "Launcher/Html/LauncherHtmlView.h"
#include "Launcher/System/UrlOpener.h"
#include "Launcher/Window/InstallModeSlides.h"
#include "Launcher/Window/LauncherTexts.h"
#include "Launcher/Window/NativeBoxes.h"
#include "Platform/Messages/MessageText.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Notices/LauncherMessages.h"
#include "Update/Notices/PageNotices.h"

using zm::String;

namespace {

// A text block of a message: freed when this goes, whatever the page did.
class PostedTexts {
 public:
  // Takes over the block at this address, so a message must be wrapped just once: a second wrapper
  // would free the same block again. Copying is ruled out for the same reason.
  explicit PostedTexts(std::uintptr_t block) : block_(reinterpret_cast<const wchar_t*>(block)) {}
  ~PostedTexts() { zm::platform::FreeMessageText(block_); }
  PostedTexts(const PostedTexts&) = delete;
  PostedTexts& operator=(const PostedTexts&) = delete;

  // A zero block reads as an empty string, so the handlers need not test wparam first.
  String Single() const { return String(block_ ? block_ : L""); }
  // Reads one of several texts packed into one block, counted from 0. No block, or a null answer
  // for the index, gives an empty string.
  String Packed(std::size_t index) const {
    const wchar_t* text = block_ ? zm::platform::PackedMessageText(block_, index) : nullptr;
    return String(text ? text : L"");
  }

 private:
  const wchar_t* block_;
};

// The task-list state of a status text's kind.
TaskbarButton::ProgressState TaskbarStateOfKind(std::int32_t kind) {
  // A plain warning keeps the normal bar, because work goes on, while a migration warning takes
  // the bar away just as completion does. A kind not listed here counts as work of unknown amount.
  switch (kind) {
    case PROGRESS_KIND_DOWNLOADING:
    case PROGRESS_KIND_UNPACKING:
    case PROGRESS_KIND_INSTALLING:
    case PROGRESS_KIND_WARNING:
      return TaskbarButton::ProgressState::Normal;
    case PROGRESS_KIND_ERROR:
      return TaskbarButton::ProgressState::Error;
    case PROGRESS_KIND_COMPLETED:
    case PROGRESS_KIND_MIGRATION_WARNING:
      return TaskbarButton::ProgressState::NoProgress;
    default:
      return TaskbarButton::ProgressState::Indeterminate;
  }
}

}  // namespace

// The parts are built in the order the header declares them, and later ones hold on to earlier
// ones: page_ takes activities_, timers_ takes both, and commands_ takes all the others.
// application_ must stay ahead of timers_, client_ and options_, which read its members after the
// move. A callback that reaches forward, such as the one from activities_ to timers_, must not run
// before that member exists.
ZMLauncherWnd::ZMLauncherWnd(zm::platform::MessageLoop& loop, std::unique_ptr<IPageHost> host, const String& url,
                             LauncherActivities activities, MainWindowApplication application)
    : zmHtmlWnd(loop, std::move(host), false),
      application_(std::move(application)),
      activities_(std::move(activities), [this] { timers_.StopRetryTimer(true); }),
      page_(
          [this](const wchar_t* function, const std::vector<String>& arguments) {
            // A page that cannot take the call changes nothing here.
            if (zmHtmlView* view = GetView()) view->CallJScript(function, arguments);
          },
          activities_),
      timers_(application_.createTimer, application_.deleteTimer, application_.runsInBackground, activities_, page_,
              [this](std::uint32_t code) { CloseLauncher(code); }),
      client_({application_.releaseClientMutex, application_.acquireClientMutex, application_.clientMutexName},
              timers_, activities_, [this] { return Ref(); }, [this](std::uint32_t code) { CloseLauncher(code); }),
      options_(timers_, activities_, [this] { ApplyWindowScaling(); }, application_.runMode),
      commands_({[this](std::uint32_t code) { CloseLauncher(code); }, [this] { Minimize(); },
                 [this] { Host().BeginMoveDrag(); }, [this](const String& address) { OpenUrl(address); },
                 [this] { InitWindowScalingOptions(); }},
                activities_, timers_, page_, client_, options_) {
  // Within a constructor this call reaches this class's own CreateWnd, so an override in a derived
  // class would not run.
  CreateWnd(zm::platform::WindowRef());
  if (zmHtmlView* view = GetView()) {
    // Set before the first navigation, so the creator is in place by the time a page can send
    // commands.
    view->SetPostCmdCreator(&postCmdCreator_);
    view->Navigate(L"about:blank");
    zm::utils::TraceStage("page navigation started");
    view->Navigate(url);
  }
  ServeUpdaterPlugins();
}

ZMLauncherWnd::~ZMLauncherWnd() {
  // The members outlive this body, so callbacks into the window still find them while the parts
  // are stopped one by one. The timers go last, which also ends a wait that was started while the
  // others were stopping.
  client_.Stop();
  // Activities still here (the window went without CloseLauncher) stop
  // before the window they post to.
  activities_.StopAndDeleteActivities();
  StopServingUpdaterPlugins();
  timers_.StopIdleShutdownTimer(false);
  timers_.StopRetryTimer(false);
}

// Resets the pause, icon and attention state first, so a window created again does not inherit
// them. When Create fails, the result is false and neither the button nor the icon is touched.
bool ZMLauncherWnd::CreateWnd(zm::platform::WindowRef parent) {
  currentIcon_ = 0;
  activities_.SetUpdatePause(UpdatePause::None);
  // In the background the window first shows minimized: until then it
  // counts as minimized, so a plug-in's window does not show on its own.
  minimized_ = application_.runsInBackground && application_.runsInBackground();
  attentionState_ = false;
  statusProgress_ = TaskbarButton::ProgressState::NoProgress;
  if (!Create(std::move(parent))) return false;
  // A button from an earlier call is kept. Without a factory taskbar_ stays null, which is why its
  // uses are guarded.
  if (!taskbar_ && application_.createTaskbarButton) taskbar_ = application_.createTaskbarButton();
  if (taskbar_) taskbar_->SetProgressState(TaskbarButton::ProgressState::NoProgress);
  SetApplicationIcon(kNormalIconId);
  return true;
}

std::unique_ptr<zmHtmlView> ZMLauncherWnd::CreateView(IPageHost& host, zm::platform::WindowRef parent) {
  return std::make_unique<LauncherHtmlView>(host, std::move(parent));
}

// The messages compared by name come first, then OnNotice, the timers and the updater plug-ins are
// asked in turn. The first to answer true ends the search, and what none of them takes goes to the
// base class.
void ZMLauncherWnd::WindowProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  if (IsDestroyed()) return;
  if (message == WM_USER_ON_POST_CMD) {
    OnPostCmd(reinterpret_cast<zm::http::PostCmd*>(wparam));
  } else if (message == WM_USER_ON_REDIRECT) {
    OnRedirect(reinterpret_cast<String*>(wparam));
  } else if (message == WM_TASKBAR_BUTTON_CREATED) {
    // The desktop's task list shows the window's own icon.
    SetApplicationIcon(currentIcon_);
  } else if (OnNotice(message, wparam, lparam) || timers_.OnNotice(message, wparam) ||
             OnUpdaterMessage(message, wparam, lparam)) {
    return;
  } else {
    zmHtmlWnd::WindowProc(message, wparam, lparam);
  }
}

// Whether wparam is a text block or a plain number depends on the message, so each branch must
// match its sender. Wrapping a number in PostedTexts would free an address that is no block.
bool ZMLauncherWnd::OnNotice(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  if (message == ZM_ON_RESTART_LAUNCHER_EVT) {
    const PostedTexts version(wparam);
    // No block means no version at all, which stays distinct from a block holding an empty
    // version.
    OnRestartRequest(lparam != 0, wparam ? std::optional<String>(version.Single()) : std::nullopt);
  } else if (message == ZM_ON_SHOW_RESTARTMSG) {
    page_.ShowRestartMsg();
  } else if (message == ZM_ON_CLOSE_RESTARTMSG) {
    page_.CloseRestartMsg();
  } else if (message == ZM_ON_SHOW_MESSAGEBOX) {
    const PostedTexts texts(wparam);
    page_.ShowMessageBox(texts.Packed(0), texts.Packed(1), static_cast<std::uint32_t>(lparam));
  } else if (message == ZM_ON_SHOW_TRACKABLE_MESSAGEBOX) {
    const PostedTexts texts(wparam);
    page_.ShowTrackableMessageBox(texts.Packed(0), texts.Packed(1), static_cast<std::uint32_t>(lparam), texts.Packed(2));
  } else if (message == ZM_ON_HIDE_TRACKABLE_MESSAGEBOX) {
    // The temporary lives to the end of the statement, so the block is freed only after the page
    // call has returned.
    page_.HideTrackableMessageBox(PostedTexts(wparam).Single());
  } else if (message == ZM_ON_SET_DYNCONT_EVT) {
    activities_.StartDynamicContent(PostedTexts(wparam).Single());
  } else if (message == ZM_ON_SET_DYNCONT_HTML_EVT) {
    page_.SetDynamicContent(PostedTexts(wparam).Single());
  } else if (message == ZM_ON_SET_CAROUSEL_EVT) {
    page_.SetCarousel(PostedTexts(wparam).Single());
  } else if (message == ZM_ON_SET_STATUS_MSG_EVT) {
    SetStatusMsg(PostedTexts(wparam).Single(), static_cast<std::int32_t>(lparam));
  } else if (message == ZM_ON_SET_PROGRESSBAR_EVT) {
    const PostedTexts texts(wparam);
    SetProgress(static_cast<std::int32_t>(lparam), texts.Packed(0), texts.Packed(1));
  } else if (message == ZM_ON_SET_PROGRESSBUTTON_EVT) {
    page_.SetProgressButton(static_cast<std::int32_t>(wparam), lparam != 0);
  } else if (message == ZM_ON_SET_LAUNCHBUTTON_ENABLED_EVT) {
    page_.SetLaunchButtonEnabled(wparam != 0);
  } else if (message == ZM_ON_CLOSE_CLIENT_ALERT) {
    page_.CloseClientAlertPermanently();
  } else if (message == ZM_ON_UPDATE_CONTENT_LIST_EVT) {
    page_.UpdateContentList();
  } else if (message == ZM_ON_UPDATE_DISPLAY_RECOVERY_STATE) {
    page_.SetDisplayRecovery();
  } else if (message == ZM_ON_SET_OPT_DISPLAY_SEEDING_MODE) {
    page_.SetOptionsDisplaySeedingMode(static_cast<std::int32_t>(wparam));
  } else if (message == ZM_ON_SET_OPT_SEEDING_MODE) {
    page_.SetOptionsSeedingMode(static_cast<std::int32_t>(wparam));
  } else if (message == ZM_ON_SET_OPT_AUTOUPDATE_TYPE) {
    page_.SetOptionsAutoUpdateType(static_cast<std::uint32_t>(wparam));
  } else if (message == ZM_ON_SET_OPT_TORRENT_PORT) {
    page_.SetOptionsTorrentPort(static_cast<std::int32_t>(wparam));
  } else if (message == ZM_ON_SET_OPT_DOWNLOADING_SPEED_LIMIT) {
    page_.SetOptionsDownloadingSpeedLimit(static_cast<std::uint32_t>(wparam));
  } else if (message == ZM_WM_SET_OPT_WINDOWN_SCALING) {
    page_.SetWindowScaling(static_cast<std::int32_t>(wparam));
  } else if (message == ZM_WM_SET_OPT_PRELOAD_STATE) {
    page_.SetPreloadState(static_cast<std::int32_t>(wparam));
  } else if (message == ZM_ON_SET_UPDATE_URL) {
    page_.SetUpdateURL(PostedTexts(wparam).Single());
  } else if (message == ZM_ON_SET_LAUNCH_COUNT) {
    page_.SetLaunchCount(static_cast<std::int32_t>(wparam));
  } else if (message == ZM_ON_CLIENT_PROCESS_TERMINATED) {
    client_.OnClientExited();
  } else if (message == ZM_ON_SET_APPLICATION_ICON) {
    SetApplicationIcon(static_cast<std::int32_t>(wparam));
  } else if (message == ZM_ON_CLOSE_LAUNCHER) {
    CloseLauncher(static_cast<std::uint32_t>(wparam));
  } else {
    return false;
  }
  return true;
}

void ZMLauncherWnd::OnRestartRequest(bool apply, const std::optional<String>& version) {
  // A handler that is set replaces the whole path below, including the new update activity after a
  // failure.
  if (onRestart_) {
    onRestart_(apply, version);
    return;
  }
  // A failed restart leaves a fresh update registered for the page's Retry.
  if (application_.restart &&
      !application_.restart(apply, version ? version->c_str() : nullptr, [this] { activities_.DeleteAllActivities(); })) {
    // The restart gets the deletion of the activities as a callback, so the old ones may already
    // be gone when it reports failure.
    activities_.CreateActivityUpdate();
  }
}

void ZMLauncherWnd::SetStatusMsg(const String& text, std::int32_t kind) {
  page_.SetStatusMsg(text, kind);
  SetTaskbarProgressState(kind);
}

void ZMLauncherWnd::SetTaskbarProgressState(std::int32_t kind) {
  // Recorded before the test below, so a state that arrives during attention is not lost. If an
  // error kind comes in then, statusProgress_ becomes Error while the button stays as it is.
  statusProgress_ = TaskbarStateOfKind(kind);
  // The attention state holds the task list until it ends.
  if (attentionState_ || !taskbar_) return;
  taskbar_->SetProgressState(statusProgress_);
}

void ZMLauncherWnd::SetProgress(std::int32_t percent, const String& statsText, const String& speedText) {
  page_.SetProgress(percent, statsText, speedText);
  // Unlike the state, the percentage is not held back by attention: at 40 the page and the button
  // both get 40.
  if (taskbar_) taskbar_->SetProgressValue(percent);
}

void ZMLauncherWnd::OnRedirect(String* url) {
  // The message hands over the string, which is deleted here on every way out; a null pointer
  // opens nothing.
  const std::unique_ptr<String> owned(url);
  if (owned) OpenUrl(*owned);
}

void ZMLauncherWnd::OpenUrl(const String& url) { zm::utils::OpenInSystemBrowser(url); }

// The code is stored before anything is taken down, and the close message comes last. It is posted
// instead of closing on the spot because page commands, timers and client_ call this and still
// have to return through objects the window owns.
void ZMLauncherWnd::CloseLauncher(std::uint32_t code) {
  if (application_.storeTerminationCode) application_.storeTerminationCode(code);
  activities_.DeleteAllActivities();
  stats::ReportToCollector([](stats::StatisticsCollector& collector) { collector.OnLauncherClosed(); });
  PostMessage(zm::platform::kCloseMessage);
}

void ZMLauncherWnd::LoadInstallMode(const String& path) { InstallModeSlides::Load(path); }

String ZMLauncherWnd::LocalizedText(const wchar_t* key) { return LauncherText(key); }

// This box and the two after it are static and use no member, so they work without a window.
void ZMLauncherWnd::ShowNativeWarningBox(const String& text, bool withFooter) {
  NativeBoxes::ShowWarningBox(text, withFooter);
}

void ZMLauncherWnd::ShowNativeCriticalErrorBox(const String& text, bool withFooter, const String& logFile) {
  NativeBoxes::ShowCriticalErrorBox(text, withFooter, logFile);
}

void ZMLauncherWnd::ShowNativeMessageBox(const String& caption, const String& first, const String& second,
                                         const String& third, unsigned style) {
  NativeBoxes::ShowMessageBox(caption, first, second, third, style);
}
