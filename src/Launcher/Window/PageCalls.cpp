/*
 * Translates the launcher's typed values into calls of the page's script functions, whose
 * arguments are all strings. Each method formats its numbers, flags and state names and passes
 * them through Call to the callback given at construction. Methods that need configured values
 * copy them inside a short block, so the configuration is free again before the page is called.
 * The only state kept between calls is whether the shutdown message is showing.
 */
#include "Launcher/Window/PageCalls.h"

#include "Base/Files/LauncherPaths.h"
#include "Base/System/SettingValues.h"
#include "Base/Text/String.h"
#include "Content/Config/ConfigTexts.h"
#include "Content/Config/ContentQueries.h"
#include "Content/Config/LauncherInfo.h"
#include "Launcher/Page/PageCommandValues.h"
#include "Launcher/Window/ActivityHost.h"
#include "Launcher/Window/LauncherTexts.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Notices/PageNotices.h"

using zm::String;

namespace {

// A null name becomes an empty argument, so the page still gets the number of arguments it
// expects.
String Word(const wchar_t* word) { return String(word ? word : L""); }
String Decimal(std::int64_t value) { return String::Format(L"%I64d", value); }
String Flag(bool value) { return String(value ? L"TRUE" : L"FALSE"); }

}  // namespace

PageCalls::PageCalls(CallPage callPage, const ActivityHost& activities)
    : callPage_(std::move(callPage)), activities_(activities) {}

// Without a callback the call is dropped silently, so the methods need no check of their own.
void PageCalls::Call(const wchar_t* function, const std::vector<String>& arguments) {
  if (callPage_) callPage_(function, arguments);
}

void PageCalls::SetStatusMsg(const String& text, std::int32_t kind) {
  Call(L"setStatusMsg", {text, Word(zm::utils::ProgressKindName(kind))});
}

void PageCalls::SetProgress(std::int32_t percent, const String& statsText, const String& speedText) {
  Call(L"setProgress", {Decimal(percent), statsText, speedText});
}

void PageCalls::SetProgressButton(std::int32_t type, bool delayed) {
  // The list goes out before the button, so the page has the current content when the button
  // changes. SetLaunchButtonEnabled keeps the same order.
  UpdateContentList();
  Call(L"setProgressButton", {Word(zm::utils::ProgressButtonName(type)), Flag(delayed)});
}

void PageCalls::SetLaunchButtonEnabled(bool enabled) {
  UpdateContentList();
  Call(L"setLaunchButtonEnabled", {Flag(enabled)});
}

void PageCalls::ShowMessageBox(const String& title, const String& text, std::uint32_t flags) {
  Call(L"ShowMessageBox", {title, text, Decimal(flags)});
}

void PageCalls::ShowTrackableMessageBox(const String& title, const String& text, std::uint32_t flags,
                                            const String& id) {
  Call(L"ShowTrackableMessageBox", {title, text, Decimal(flags), id});
}

void PageCalls::HideTrackableMessageBox(const String& id) { Call(L"HideTrackableMessageBox", {id}); }

void PageCalls::ShowRestartMsg() { Call(L"ShowRestartMsg"); }

void PageCalls::CloseRestartMsg() { Call(L"CloseRestartMsg"); }

void PageCalls::ShowShutdownMsg() {
  Call(L"ShowShutdownMsg");
  // Remembered so that CloseShutdownMsg reaches the page only after a message was shown, and once
  // per message or run of repeated shows.
  shutdownMsgShown_ = true;
}

void PageCalls::CloseShutdownMsg() {
  if (!shutdownMsgShown_) return;
  Call(L"CloseShutdownMsg");
  shutdownMsgShown_ = false;
}

void PageCalls::SetDynamicContent(const String& html) {
  // Stays empty when the collector throws, and the page then gets an empty second argument.
  String installationId;
  try {
    installationId = stats::StatisticsCollector::Instance().GetInstallationIdText();
  } catch (...) {
    // The content shows without the id.
  }
  Call(L"setDynamicContent", {html, installationId});
}

// Passes the page the parent of the install mode's folder, with forward slashes. A working
// directory C:\Games\App and a mode Data\Main give C:/Games/App/Data/Main, and cutting at the last
// slash leaves C:/Games/App/Data.
void PageCalls::SetCarousel(const String& html) {
  String folder;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    const wchar_t* workingDir = zm::utils::LauncherPaths::Instance().GetPaths().GetWorkingDir();
    folder = String::Format(L"%s\\%s", String(workingDir ? workingDir : L""), String(config->settings.GetInstallMode()));
  }
  // Has to run before the search below, which looks for forward slashes only.
  for (wchar_t& c : folder) {
    if (c == L'\\') c = L'/';
  }
  const std::size_t slash = folder.rfind(L'/');
  if (slash != String::npos) folder.erase(slash);
  Call(L"setCarousel", {html, folder});
}

void PageCalls::UpdateContentList() {
  String json;
  {
    // The JSON is built under the configuration lock and sent after it is released, so a slow page
    // call can't hold up other users of the configuration.
    auto config = zm::utils::LauncherInfoSingle::Instance();
    json = config->GetContent().GetContentListJson();
  }
  Call(L"updateContentList", {json});
}

void PageCalls::CloseClientAlertPermanently() { Call(L"CloseClientAlertPermanently"); }

void PageCalls::InitLaunchTypes(const String& json) { Call(L"InitLaunchTypes", {json}); }

// Joins the ids with commas and no trailing one; an empty list is sent as an empty string.
void PageCalls::InitLangs(const std::vector<String>& ids) {
  String joined;
  for (const String& id : ids) {
    if (!joined.empty()) joined += L",";
    joined += id;
  }
  Call(L"InitLangs", {joined});
}

void PageCalls::SelectLang(const String& id) { Call(L"SelectLang", {id}); }

void PageCalls::SetUpdateURL(const String& url) { Call(L"setUpdateURL", {url}); }

void PageCalls::SetOptionsSeedingMode(std::int32_t value) {
  Call(L"setOptionsSeedingMode", {Word(zm::utils::SeedingStateName(value))});
}

void PageCalls::SetOptionsAutoUpdateType(std::uint32_t value) {
  Call(L"setOptionsAutoUpdateType", {Word(zm::utils::AutoUpdateTypeName(value))});
}

void PageCalls::SetPreloadState(std::int32_t value) {
  Call(L"setPreloadState", {Word(zm::utils::PreloadStateName(value))});
}

void PageCalls::SetOptionsDisplayPreload() {
  std::int32_t display;
  std::int32_t state;
  {
    // Both values are read in one hold, so they belong to the same configuration. The display flag
    // is sent directly, while the state goes out as a posted notice.
    auto config = zm::utils::LauncherInfoSingle::Instance();
    display = config->settings.GetDisplayPreloadState();
    state = config->settings.GetPreloadState();
  }
  Call(L"setOptionsDisplayPreload", {Word(zm::utils::ShowHideName(display))});
  PostSetOptPreloadState(state);
}

void PageCalls::SetOptionsDisplaySeedingMode(std::int32_t value) {
  Call(L"setOptionsDisplaySeedingMode", {Word(zm::utils::ShowHideName(value))});
}

void PageCalls::SetAutoUpdateControl(std::int32_t state, const String& tooltip) {
  Call(L"setAutoUpdateControl", {Word(zm::utils::DisplayStateName(state)), tooltip});
}

void PageCalls::SetDisplayRecovery() {
  const bool show = zm::utils::IsRecoveryAvailable();
  // Whether recovery is shown and whether it can be used are separate answers: a running update or
  // any pause disables the control without hiding it.
  const bool enabled = !activities_.IsUpdateActivityRunning() && activities_.GetUpdatePause() == UpdatePause::None;
  Call(L"setDisplayRecovery", {String(show ? L"SHOW" : L"HIDE"), Flag(enabled)});
}

void PageCalls::SetOptionsTorrentPort(std::int32_t port) { Call(L"setOptionsTorrentPort", {Decimal(port)}); }

void PageCalls::SetLaunchCount(std::int32_t count) { Call(L"setLaunchCount", {Decimal(count)}); }

void PageCalls::SetOptionsDownloadingSpeedLimit(std::uint32_t limit) {
  // "%d" of the limit, as the page has always read it.
  Call(L"setOptionsDownloadingSpeedLimit", {Decimal(static_cast<std::int32_t>(limit))});
}

// Builds one string of name=value pairs separated by commas, beginning with 0 for no limit and
// keeping the order of the table. The values are plain bytes; only the names are scaled.
void PageCalls::InitSpeedLimits() {
  static constexpr std::uint32_t kLimits[] = {131072,  262144,  524288,   1048576, 2097152,
                                              3145728, 5242880, 10485760, 26214400};
  String list = String::Format(L"%s=%d", LauncherText(L"UPDATE_PROGRESS_SPEED_WITHOUT_LIMIT"), 0);
  for (const std::uint32_t limit : kLimits) {
    // From 1048576 on the name counts in megabytes: 524288 is named with 512 in the smaller unit,
    // 1048576 with 1 and 26214400 with 25. The divisions are exact for each entry; a new limit
    // that isn't a whole multiple would be named too low.
    const bool megabytes = limit >= 1048576;
    const String name = String::Format(
        LauncherText(megabytes ? L"UPDATE_PROGRESS_SPEED_INT_MBS" : L"UPDATE_PROGRESS_SPEED_INT_KBS").c_str(),
        static_cast<int>(megabytes ? limit / 1048576 : limit / 1024));
    list += String::Format(L",%s=%d", name, static_cast<int>(limit));
  }
  Call(L"InitSpeedLimits", {list});
}

void PageCalls::SetWindowScaling(std::int32_t step) { Call(L"setWindowScaling", {Decimal(step)}); }

void PageCalls::SetOpenportsExecutionResult(bool success, const String& text) {
  Call(L"setOpenportsExecutionResult", {Flag(success), text});
}

void PageCalls::EnabledMigrationToZmcMode() { Call(L"enabledMigrationToZMCMode"); }
