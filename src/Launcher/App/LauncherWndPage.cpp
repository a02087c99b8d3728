// The main window's calls into its page, and the workers' notices that
// lead to them. Every value reaches the page as a text argument of the
// function, never as script.

#include <optional>

#include "Base/Files/LauncherPaths.h"
#include "Base/System/SettingValues.h"
#include "Base/Log/Log.h"
#include "Base/Text/String.h"
#include "Content/Config/ConfigTexts.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/Config/ContentQueries.h"
#include "Content/ContentList.h"
#include "Launcher/App/LauncherRestart.h"
#include "Launcher/App/LauncherWnd.h"
#include "Launcher/Page/PageCommandValues.h"
#include "Platform/Messages/MessageText.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Notices/LauncherMessages.h"

using zm::String;

namespace {

// A null word becomes empty text, so the callers below can pass on the result of a name lookup
// unchecked.
String Word(const wchar_t* word) { return String(word ? word : L""); }
// The 64-bit argument holds signed and unsigned 32-bit values alike: flags of 4294967295 print as
// such and not as -1.
String Decimal(std::int64_t value) { return String::Format(L"%I64d", value); }
String Flag(bool value) { return String(value ? L"TRUE" : L"FALSE"); }

// A text block of a message: freed when this goes, whatever the page did.
class PostedTexts {
 public:
  // Takes ownership of the block. Make one only for a message whose wparam is a text block, and
  // only once for each message, or the block is freed twice.
  explicit PostedTexts(std::uintptr_t block) : block_(reinterpret_cast<const wchar_t*>(block)) {}
  ~PostedTexts() { zm::platform::FreeMessageText(block_); }
  PostedTexts(const PostedTexts&) = delete;
  PostedTexts& operator=(const PostedTexts&) = delete;

  // Copies the text, so the result outlives the block.
  String Single() const { return String(block_ ? block_ : L""); }
  // Reads one of several texts packed into a block. A missing block or a null text gives an empty
  // string.
  String Packed(std::size_t index) const {
    const wchar_t* text = block_ ? zm::platform::PackedMessageText(block_, index) : nullptr;
    return String(text ? text : L"");
  }

 private:
  const wchar_t* block_;
};

}  // namespace

// The one way from this window to the page's functions. Without a view the call is dropped, not
// kept for later, so a caller cannot count on the page having received it.
void ZMLauncherWnd::pvt_CallPage(const wchar_t* function, const std::vector<String>& arguments) {
  // A page that cannot take the call changes nothing here.
  if (zmHtmlView* view = GetView()) view->CallJScript(function, arguments);
}

// Turns a notice into the matching call and returns true, or returns false for a message that is
// not one of these. What wparam means depends on the message: some carry a text block, which must
// be wrapped in PostedTexts to be freed, others a plain number, which must not be. A new branch
// has to match what the sender packs.
bool ZMLauncherWnd::pvt_OnNotice(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  if (message == ZM_ON_RESTART_LAUNCHER_EVT) {
    const PostedTexts version(wparam);
    // A null wparam means that no version was given, which is kept apart from an empty version.
    // The named object holds the block until the restart request has returned.
    OnRestartRequest(lparam != 0, wparam ? std::optional<String>(version.Single()) : std::nullopt);
  } else if (message == ZM_ON_SHOW_RESTARTMSG) {
    ShowRestartMsg();
  } else if (message == ZM_ON_CLOSE_RESTARTMSG) {
    CloseRestartMsg();
  } else if (message == ZM_ON_SHOW_MESSAGEBOX) {
    // One object serves both reads, since each PostedTexts frees its block: text 0 is the title,
    // text 1 the message, and the flags travel in lparam.
    const PostedTexts texts(wparam);
    ShowMessageBox(texts.Packed(0), texts.Packed(1), static_cast<std::uint32_t>(lparam));
  } else if (message == ZM_ON_SHOW_TRACKABLE_MESSAGEBOX) {
    const PostedTexts texts(wparam);
    // The third packed text is the id, by which HideTrackableMessageBox later names the box to
    // take down.
    ShowTrackableMessageBox(texts.Packed(0), texts.Packed(1), static_cast<std::uint32_t>(lparam), texts.Packed(2));
  } else if (message == ZM_ON_HIDE_TRACKABLE_MESSAGEBOX) {
    // The temporary lives to the end of the whole statement, so the block is freed after the call
    // has returned. The other one-line branches rely on the same rule.
    HideTrackableMessageBox(PostedTexts(wparam).Single());
  } else if (message == ZM_ON_SET_DYNCONT_EVT) {
    StartDynamicContent(PostedTexts(wparam).Single());
  } else if (message == ZM_ON_SET_DYNCONT_HTML_EVT) {
    SetDynamicContent(PostedTexts(wparam).Single());
  } else if (message == ZM_ON_SET_CAROUSEL_EVT) {
    SetCarousel(PostedTexts(wparam).Single());
  } else if (message == ZM_ON_SET_STATUS_MSG_EVT) {
    SetStatusMsg(PostedTexts(wparam).Single(), static_cast<std::int32_t>(lparam));
  } else if (message == ZM_ON_SET_PROGRESSBAR_EVT) {
    const PostedTexts texts(wparam);
    SetProgress(static_cast<std::int32_t>(lparam), texts.Packed(0), texts.Packed(1));
  } else if (message == ZM_ON_SET_PROGRESSBUTTON_EVT) {
    // Here wparam is the button type itself and lparam the delayed flag; there is nothing to free.
    SetProgressButton(static_cast<std::int32_t>(wparam), lparam != 0);
  } else if (message == ZM_ON_SET_LAUNCHBUTTON_ENABLED_EVT) {
    SetLaunchButtonEnabled(wparam != 0);
  } else if (message == ZM_ON_CLOSE_CLIENT_ALERT) {
    CloseClientAlertPermanently();
  } else if (message == ZM_ON_UPDATE_CONTENT_LIST_EVT) {
    UpdateContentList();
  } else if (message == ZM_ON_UPDATE_DISPLAY_RECOVERY_STATE) {
    SetDisplayRecovery();
  } else if (message == ZM_ON_SET_OPT_DISPLAY_SEEDING_MODE) {
    SetOptionsDisplaySeedingMode(static_cast<std::int32_t>(wparam));
  } else if (message == ZM_ON_SET_OPT_SEEDING_MODE) {
    SetOptionsSeedingMode(static_cast<std::int32_t>(wparam));
  } else if (message == ZM_ON_SET_OPT_AUTOUPDATE_TYPE) {
    SetOptionsAutoUpdateType(static_cast<std::uint32_t>(wparam));
  } else if (message == ZM_ON_SET_OPT_TORRENT_PORT) {
    SetOptionsTorrentPort(static_cast<std::int32_t>(wparam));
  } else if (message == ZM_ON_SET_OPT_DOWNLOADING_SPEED_LIMIT) {
    SetOptionsDownloadingSpeedLimit(static_cast<std::uint32_t>(wparam));
  } else if (message == ZM_WM_SET_OPT_WINDOWN_SCALING) {
    SetWindowScaling(static_cast<std::int32_t>(wparam));
  } else if (message == ZM_WM_SET_OPT_PRELOAD_STATE) {
    SetPreloadState(static_cast<std::int32_t>(wparam));
  } else if (message == ZM_ON_SET_UPDATE_URL) {
    SetUpdateURL(PostedTexts(wparam).Single());
  } else if (message == ZM_ON_SET_LAUNCH_COUNT) {
    SetLaunchCount(static_cast<std::int32_t>(wparam));
  } else if (message == ZM_ON_CLIENT_PROCESS_TERMINATED) {
    OnClientExited();
  } else if (message == ZM_ON_SET_APPLICATION_ICON) {
    SetApplicationIcon(static_cast<std::int32_t>(wparam));
  } else if (message == ZM_ON_CLOSE_LAUNCHER) {
    CloseLauncher(static_cast<std::uint32_t>(wparam));
  } else {
    // Nothing was read or freed, so the message and whatever it carries are still the caller's to
    // handle.
    return false;
  }
  return true;
}

// A handler in onRestart_ takes over the whole request, including what happens after a failure;
// RestartLauncher runs only when none is set.
void ZMLauncherWnd::OnRestartRequest(bool apply, const std::optional<String>& version) {
  if (onRestart_) {
    onRestart_(apply, version);
    return;
  }
  // A failed restart leaves a fresh update registered for the page's Retry.
  if (!RestartLauncher(apply, version ? version->c_str() : nullptr, [this] { DeleteAllActivities(); })) {
    CreateActivityUpdate();
  }
}

void ZMLauncherWnd::SetStatusMsg(const String& text, std::int32_t kind) {
  pvt_CallPage(L"setStatusMsg", {text, Word(zm::utils::ProgressKindName(kind))});
  // While attentionState_ is set the taskbar button keeps its present state; the page gets the new
  // status in either case.
  if (!attentionState_) SetTaskbarProgressState(kind);
}

void ZMLauncherWnd::SetProgress(std::int32_t percent, const String& statsText, const String& speedText) {
  pvt_CallPage(L"setProgress", {Decimal(percent), statsText, speedText});
}

void ZMLauncherWnd::SetProgressButton(std::int32_t type, bool delayed) {
  // The list goes first, so the page already has the current content when the button changes.
  UpdateContentList();
  pvt_CallPage(L"setProgressButton", {Word(zm::utils::ProgressButtonName(type)), Flag(delayed)});
}

void ZMLauncherWnd::SetLaunchButtonEnabled(bool enabled) {
  // As with the progress button, the page gets the current content list before the button's new
  // state.
  UpdateContentList();
  pvt_CallPage(L"setLaunchButtonEnabled", {Flag(enabled)});
}

void ZMLauncherWnd::ShowMessageBox(const String& title, const String& text, std::uint32_t flags) {
  pvt_CallPage(L"ShowMessageBox", {title, text, Decimal(flags)});
}

void ZMLauncherWnd::ShowTrackableMessageBox(const String& title, const String& text, std::uint32_t flags,
                                            const String& id) {
  pvt_CallPage(L"ShowTrackableMessageBox", {title, text, Decimal(flags), id});
}

void ZMLauncherWnd::HideTrackableMessageBox(const String& id) { pvt_CallPage(L"HideTrackableMessageBox", {id}); }

void ZMLauncherWnd::ShowRestartMsg() { pvt_CallPage(L"ShowRestartMsg"); }

void ZMLauncherWnd::CloseRestartMsg() { pvt_CallPage(L"CloseRestartMsg"); }

void ZMLauncherWnd::ShowShutdownMsg() {
  pvt_CallPage(L"ShowShutdownMsg");
  // Remembered so that CloseShutdownMsg calls the page only for a message that was shown; a second
  // close does nothing.
  shutdownMsgShown_ = true;
}

void ZMLauncherWnd::CloseShutdownMsg() {
  if (!shutdownMsgShown_) return;
  pvt_CallPage(L"CloseShutdownMsg");
  shutdownMsgShown_ = false;
}

void ZMLauncherWnd::SetDynamicContent(const String& html) {
  String installationId;
  try {
    // If this throws, installationId stays empty and the page still gets its second argument.
    installationId = stats::StatisticsCollector::Instance().GetInstallationIdText();
  } catch (...) {
    // The content shows without the id.
  }
  pvt_CallPage(L"setDynamicContent", {html, installationId});
}

// Gives the page the folder above the install mode's, with forward slashes. With the working
// folder C:\Games\Sorvo and the mode "live", the path C:\Games\Sorvo\live turns into
// C:/Games/Sorvo/live and is cut at its last slash to C:/Games/Sorvo.
void ZMLauncherWnd::SetCarousel(const String& html) {
  String folder;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    const wchar_t* workingDir = zm::utils::LauncherPaths::Instance().GetPaths().GetWorkingDir();
    folder = String::Format(L"%s\\%s", String(workingDir ? workingDir : L""), String(config->settings.GetInstallMode()));
  }
  for (wchar_t& c : folder) {
    if (c == L'\\') c = L'/';
  }
  // The search is for the forward slash, so it has to follow the replacement above. An empty
  // install mode leaves a trailing slash, and the cut then removes just that.
  const std::size_t slash = folder.rfind(L'/');
  if (slash != String::npos) folder.erase(slash);
  pvt_CallPage(L"setCarousel", {html, folder});
}

void ZMLauncherWnd::UpdateContentList() {
  String json;
  {
    // The JSON is built while the configuration is held, and the block ends before the page is
    // called, so the page's script does not run with it held.
    auto config = zm::utils::LauncherInfoSingle::Instance();
    json = zm::utils::GetContentListJson(config->GetContent());
  }
  pvt_CallPage(L"updateContentList", {json});
}

void ZMLauncherWnd::CloseClientAlertPermanently() { pvt_CallPage(L"CloseClientAlertPermanently"); }

void ZMLauncherWnd::InitLaunchTypes(const String& json) { pvt_CallPage(L"InitLaunchTypes", {json}); }

// Sends the ids as one comma-separated text, such as "en,de,fr"; an empty list gives an empty
// text.
void ZMLauncherWnd::InitLangs(const std::vector<String>& ids) {
  String joined;
  for (const String& id : ids) {
    if (!joined.empty()) joined += L",";
    joined += id;
  }
  pvt_CallPage(L"InitLangs", {joined});
}

void ZMLauncherWnd::SelectLang(const String& id) { pvt_CallPage(L"SelectLang", {id}); }

void ZMLauncherWnd::SetUpdateURL(const String& url) { pvt_CallPage(L"setUpdateURL", {url}); }

void ZMLauncherWnd::SetOptionsSeedingMode(std::int32_t value) {
  pvt_CallPage(L"setOptionsSeedingMode", {Word(zm::utils::SeedingStateName(value))});
}

void ZMLauncherWnd::SetOptionsAutoUpdateType(std::uint32_t value) {
  // The page is given the setting's name, not its number; a number whose name is null arrives as
  // empty text.
  pvt_CallPage(L"setOptionsAutoUpdateType", {Word(zm::utils::AutoUpdateTypeName(value))});
}

void ZMLauncherWnd::SetPreloadState(std::int32_t value) {
  pvt_CallPage(L"setPreloadState", {Word(zm::utils::PreloadStateName(value))});
}

void ZMLauncherWnd::SetOptionsDisplayPreload() {
  std::int32_t display;
  std::int32_t state;
  {
    // Both values are copied out in one go, so they belong together, and the configuration is let
    // go before the page is called.
    auto config = zm::utils::LauncherInfoSingle::Instance();
    display = config->settings.GetDisplayPreloadState();
    state = config->settings.GetPreloadState();
  }
  pvt_CallPage(L"setOptionsDisplayPreload", {Word(zm::utils::ShowHideName(display))});
  // The state is posted as a notice and not passed on directly, so the page is told whether to
  // show the control before it gets the state.
  PostSetOptPreloadState(state);
}

void ZMLauncherWnd::SetOptionsDisplaySeedingMode(std::int32_t value) {
  pvt_CallPage(L"setOptionsDisplaySeedingMode", {Word(zm::utils::ShowHideName(value))});
}

void ZMLauncherWnd::SetAutoUpdateControl(std::int32_t state, const String& tooltip) {
  pvt_CallPage(L"setAutoUpdateControl", {Word(zm::utils::DisplayStateName(state)), tooltip});
}

// Showing and enabling are separate: recovery may be visible yet disabled, which is the case while
// an update activity runs or the update is paused in some way.
void ZMLauncherWnd::SetDisplayRecovery() {
  const bool show = zm::utils::IsRecoveryAvailable();
  const bool enabled = !IsUpdateActivityRunning() && updatePause_ == UpdatePause::None;
  pvt_CallPage(L"setDisplayRecovery", {String(show ? L"SHOW" : L"HIDE"), Flag(enabled)});
}

void ZMLauncherWnd::SetOptionsTorrentPort(std::int32_t port) { pvt_CallPage(L"setOptionsTorrentPort", {Decimal(port)}); }

void ZMLauncherWnd::SetLaunchCount(std::int32_t count) { pvt_CallPage(L"setLaunchCount", {Decimal(count)}); }

// The cast makes limits above 2147483647 negative: 4294967295 reaches the page as -1.
void ZMLauncherWnd::SetOptionsDownloadingSpeedLimit(std::uint32_t limit) {
  // "%d" of the limit, as the page has always read it.
  pvt_CallPage(L"setOptionsDownloadingSpeedLimit", {Decimal(static_cast<std::int32_t>(limit))});
}

// Sends the choices as "name=value" pairs joined by commas, beginning with 0 for no limit. The
// names are not escaped, so the localized texts must do without commas and equals signs.
void ZMLauncherWnd::InitSpeedLimits() {
  static constexpr std::uint32_t kLimits[] = {131072,  262144,  524288,   1048576, 2097152,
                                              3145728, 5242880, 10485760, 26214400};
  String list = String::Format(L"%s=%d", LocalizedText(L"UPDATE_PROGRESS_SPEED_WITHOUT_LIMIT"), 0);
  for (const std::uint32_t limit : kLimits) {
    // From 1048576 on the name counts in units of 1048576, below that in units of 1024: 524288 is
    // named with 512, 26214400 with 25. The value after the equals sign stays the full number.
    const bool megabytes = limit >= 1048576;
    const String name = String::Format(
        LocalizedText(megabytes ? L"UPDATE_PROGRESS_SPEED_INT_MBS" : L"UPDATE_PROGRESS_SPEED_INT_KBS").c_str(),
        static_cast<int>(megabytes ? limit / 1048576 : limit / 1024));
    list += String::Format(L",%s=%d", name, static_cast<int>(limit));
  }
  pvt_CallPage(L"InitSpeedLimits", {list});
}

void ZMLauncherWnd::InitWindowScalingOptions() {
  // When the scaling is not applied, the page gets no list at all.
  if (!ApplyWindowScaling()) return;
  const std::vector<zm::utils::MonitorRect> monitors = Host().GetMonitors();
  String json = L"{\"zoomlist\":{";
  for (std::int32_t step = 1; step <= 5; ++step) {
    // Step 1 is enabled without a check, so one choice remains even on a screen too small for the
    // page; steps 2 to 5 must fit one of the host's monitors.
    const bool enabled = step == 1 || zm::utils::WindowFitsScreen(GetPageWidth(), GetPageHeight(), step, monitors);
    if (step > 1) json += L",";
    // Each step becomes a member keyed by its number. "enabled" is the text "true" or "false" in
    // quotes, not a JSON boolean, and the label goes in unescaped.
    json += String::Format(L"\"%d\":{\"enabled\":\"%s\",\"label\":\"%s\"}", step,
                           String(enabled ? L"true" : L"false"), zm::utils::ScalingToPercentText(step));
  }
  json += L"}}";
  pvt_CallPage(L"initWindowScalingOptions", {json});
}

// Only tells the page which step is chosen; the window's own size is not touched here.
void ZMLauncherWnd::SetWindowScaling(std::int32_t step) { pvt_CallPage(L"setWindowScaling", {Decimal(step)}); }

void ZMLauncherWnd::SetOpenportsExecutionResult(bool success, const String& text) {
  pvt_CallPage(L"setOpenportsExecutionResult", {Flag(success), text});
}

// JavaScript names are case-sensitive, so the text has to keep the page's capitals, which differ
// from this method's.
void ZMLauncherWnd::EnabledMigrationToZmcMode() { pvt_CallPage(L"enabledMigrationToZMCMode"); }
