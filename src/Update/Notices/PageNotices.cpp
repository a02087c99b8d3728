/*
 * Turns each notice to the page into a message posted to the main window. Numbers travel directly
 * in the message parameters, while texts are copied into a heap block whose address goes in
 * wparam, with any number beside them in lparam. The text notices end in PostBlock, which settles
 * who frees the block. The message box functions build on one another: the critical and warning
 * forms add configured texts, the composed form joins them, and PostShowMessageBox packs the
 * result.
 */
#include "Update/Notices/PageNotices.h"

#include <optional>

#include "Base/Text/String.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/ContentTexts.h"
#include "Platform/Messages/MessageText.h"
#include "Update/Notices/LauncherMessages.h"
#include "Update/Notices/MainWindowLink.h"

namespace {

// The block belongs to the handler once posted; a failed post frees it.
void PostBlock(std::uint32_t message, wchar_t* block, std::intptr_t lparam) {
  // After a successful post the block must not be touched here, even to read it: the handler may
  // run on another thread and have freed it already.
  if (!PostToMainWindow(message, reinterpret_cast<std::uintptr_t>(block), lparam)) {
    zm::platform::FreeMessageText(block);
  }
}

// The text is duplicated before posting, so callers may pass a pointer into a local string, as
// PostSetStatusMsg does.
void PostText(std::uint32_t message, const wchar_t* text, std::intptr_t lparam) {
  PostBlock(message, zm::platform::NewMessageText(text), lparam);
}

// Appends "<br>" and the support link of the kind, when there is one.
void AppendSupportLink(zm::String& text, std::int32_t linkKind) {
  // The lookup gives no value when there is no link for the kind, and the text then stays as it
  // was, without a trailing break.
  const std::optional<zm::String> link = zm::utils::LauncherInfo::GetCustomerSupportLink(linkKind);
  if (!link) return;
  if (!text.empty()) text += L"<br>";
  text += *link;
}

// The part followed by "<br>" when it is not empty.
zm::String Line(const wchar_t* part) {
  zm::String line(part);
  if (!line.empty()) line += L"<br>";
  return line;
}

}  // namespace

void PostSetStatusMsg(const wchar_t* text, ProgressKind kind, std::int32_t linkKind) {
  zm::String status(text);
  AppendSupportLink(status, linkKind);
  PostText(ZM_ON_SET_STATUS_MSG_EVT, status.c_str(), kind);
}

void PostSetProgressBar(std::int32_t percent, const wchar_t* statsText, const wchar_t* speedText) {
  // Only wparam carries a pointer, so both texts share one block. Their order is part of the
  // message's contract: statistics first, then speed.
  PostBlock(ZM_ON_SET_PROGRESSBAR_EVT, zm::platform::NewPackedMessageTexts({statsText, speedText}), percent);
}

void PostSetProgressButton(ProgressButtonType type, bool delayed) {
  PostToMainWindow(ZM_ON_SET_PROGRESSBUTTON_EVT, static_cast<std::uintptr_t>(type), delayed ? 1 : 0);
}

void PostSetLaunchButtonEnabled(bool enabled) { PostToMainWindow(ZM_ON_SET_LAUNCHBUTTON_ENABLED_EVT, enabled ? 1 : 0); }

void PostCloseClientAlert() { PostToMainWindow(ZM_ON_CLOSE_CLIENT_ALERT); }

void PostLaunchButtonState(bool enabled) {
  PostSetLaunchButtonEnabled(enabled);
  // Enabling the button leaves an open client alert alone.
  if (!enabled) PostCloseClientAlert();
}

void RefreshLaunchButtonEnabled() {
  // The inner scope ends the life of config before anything is posted. The content reference is
  // obtained through config, so only the comparison's result is carried past the brace.
  bool differs;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    const zm::Content& content = config->GetContent();
    differs = content.GetActiveType() != content.GetInitialAppType();
  }
  PostLaunchButtonState(differs);
}

void PostUpdateContentList() { PostToMainWindow(ZM_ON_UPDATE_CONTENT_LIST_EVT); }

void PostUpdateDisplayRecoveryState() { PostToMainWindow(ZM_ON_UPDATE_DISPLAY_RECOVERY_STATE); }

void PostSetApplicationIcon(std::int32_t iconId) {
  PostToMainWindow(ZM_ON_SET_APPLICATION_ICON, static_cast<std::uintptr_t>(iconId));
}

void PostRestartLauncher(bool apply, const wchar_t* version) {
  // A null version posts wparam 0, whereas an empty string still posts a block, so the handler can
  // tell the two apart.
  if (version) {
    PostText(ZM_ON_RESTART_LAUNCHER_EVT, version, apply ? 1 : 0);
  } else {
    PostToMainWindow(ZM_ON_RESTART_LAUNCHER_EVT, 0, apply ? 1 : 0);
  }
}

void PostCloseLauncher(std::uint32_t terminationCode) { PostToMainWindow(ZM_ON_CLOSE_LAUNCHER, terminationCode); }

void PostRestartRetryTimer() { PostToMainWindow(ZM_ON_RESTART_RETRY_TIMER); }

void PostShowRestartMsg() { PostToMainWindow(ZM_ON_SHOW_RESTARTMSG); }

void PostCloseRestartMsg() { PostToMainWindow(ZM_ON_CLOSE_RESTARTMSG); }

void PostModifyShutdownTimer(std::int32_t operation) {
  PostToMainWindow(ZM_ON_MODIFY_SHUTDOWN_TIMER, static_cast<std::uintptr_t>(operation));
}

void PostSetDynCont(const wchar_t* url) { PostText(ZM_ON_SET_DYNCONT_EVT, url, 0); }

void PostSetDynContHtml(const wchar_t* html) { PostText(ZM_ON_SET_DYNCONT_HTML_EVT, html, 0); }

void PostSetCarousel(const wchar_t* html) { PostText(ZM_ON_SET_CAROUSEL_EVT, html, 0); }

void PostSetOptAutoUpdateType(std::uint32_t type) { PostToMainWindow(ZM_ON_SET_OPT_AUTOUPDATE_TYPE, type); }

void PostSetOptDownloadingSpeedLimit(std::uint32_t bytesPerSecond) {
  PostToMainWindow(ZM_ON_SET_OPT_DOWNLOADING_SPEED_LIMIT, bytesPerSecond);
}

void PostSetOptWindowScaling(std::int32_t step) {
  // The step is signed and wparam is not: -1 arrives as the largest uintptr_t value, and a reader
  // has to convert it back to a 32-bit signed number to recover the -1.
  PostToMainWindow(ZM_WM_SET_OPT_WINDOWN_SCALING, static_cast<std::uintptr_t>(step));
}

void PostSetOptPreloadState(std::int32_t state) {
  PostToMainWindow(ZM_WM_SET_OPT_PRELOAD_STATE, static_cast<std::uintptr_t>(state));
}



void PostShowTrackableMessageBox(const wchar_t* title, const wchar_t* text, std::uint32_t flags, const wchar_t* id) {
  // Three texts are packed here, against two for the plain box, with the id last.
  // PostHideTrackableMessageBox must later be given the same id.
  PostBlock(ZM_ON_SHOW_TRACKABLE_MESSAGEBOX, zm::platform::NewPackedMessageTexts({title, text, id}), flags);
}

void PostHideTrackableMessageBox(const wchar_t* id) { PostText(ZM_ON_HIDE_TRACKABLE_MESSAGEBOX, id, 0); }

void PostShowMessageBox(const wchar_t* title, const wchar_t* text, std::uint32_t flags) {
  PostBlock(ZM_ON_SHOW_MESSAGEBOX, zm::platform::NewPackedMessageTexts({title, text}), flags);
}

void PostComposedMessageBox(const wchar_t* title, const wchar_t* heading, const wchar_t* text, const wchar_t* detail,
                            const wchar_t* footer, std::uint32_t flags, std::int32_t linkKind) {
  // Each part but the footer brings its own break. For example, heading "A", text "B", a null
  // detail and footer "C" give "A<br>B<br>C", and a support link would follow after one more
  // break.
  zm::String composed = Line(heading) + Line(text) + Line(detail) + zm::String(footer);
  AppendSupportLink(composed, linkKind);
  PostShowMessageBox(title, composed.c_str(), flags);
}

void PostWarningBox(const wchar_t* title, const wchar_t* text) {
  // The configured warning title becomes the heading inside the box; the caller's title stays the
  // title of the box itself. Link kind 0 means no support link is appended.
  PostComposedMessageBox(title, zm::utils::GetConfiguredText(L"WARNING_TITLE"), text, nullptr,
                         zm::utils::GetConfiguredText(L"ERROR_FOOTER"), MBF_OK | MBF_ICONWARNING, 0);
}

void PostCriticalErrorBox(const wchar_t* title, const wchar_t* text, const wchar_t* detail, const wchar_t* footer,
                          std::int32_t linkKind) {
  PostComposedMessageBox(title, zm::utils::GetConfiguredText(L"ERROR_CRITICAL_TITLE"), text, detail, footer,
                         MBF_OK | MBF_ICONERROR, linkKind);
}

void PostCriticalErrorWithFooter(const wchar_t* title, const wchar_t* text, std::int32_t linkKind) {
  // The general critical-error text goes in as the detail, below the caller's own text.
  PostCriticalErrorBox(title, text, zm::utils::GetConfiguredText(L"ERROR_CRITICAL_MSG"),
                       zm::utils::GetConfiguredText(L"ERROR_FOOTER"), linkKind);
}

// Changes the page only, in four separate posts. A caller that also wants a message box has to
// post one itself.
void ShowUpdateFailedState(const wchar_t* text) {
  PostSetStatusMsg(text, PROGRESS_KIND_ERROR, 0);
  PostSetProgressBar(0, nullptr, nullptr);
  PostSetProgressButton(PROGRESS_BUTTON_RETRY, false);
  PostSetApplicationIcon(kAttentionIconId);
}
