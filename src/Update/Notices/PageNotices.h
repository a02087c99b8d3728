#pragma once
// What the update actions and activities tell the page, from any thread:
// each function copies its texts into one block, posts one registered
// message to the application's main window and returns at once. Without a
// main window nothing is posted (and nothing is kept).

#include <cstdint>

// The kind of a status text; the page shows each in its own way.
enum ProgressKind : std::int32_t {
  PROGRESS_KIND_DOWNLOADING = 0,
  PROGRESS_KIND_UNPACKING = 1,
  PROGRESS_KIND_INSTALLING = 2,
  PROGRESS_KIND_WARNING = 3,
  PROGRESS_KIND_ERROR = 4,
  PROGRESS_KIND_COMPLETED = 5,
  // A migration to the game-centre application is needed.
  PROGRESS_KIND_MIGRATION_WARNING = 6,
};

// The state of the page's progress button.
enum ProgressButtonType : std::int32_t {
  PROGRESS_BUTTON_NONE = 0,
  PROGRESS_BUTTON_CONTINUE = 1,
  PROGRESS_BUTTON_CANCEL = 2,
  PROGRESS_BUTTON_CANCEL_DISABLED = 3,
  PROGRESS_BUTTON_RETRY = 4,
};

// The page's message-box flags.
enum MessageBoxFlags : std::uint32_t {
  MBF_OK = 0x0001,
  MBF_OKCANCEL = 0x0002,
  MBF_YESNO = 0x0004,
  MBF_RETRYCANCEL = 0x0008,
  MBF_ICONQUESTION = 0x0100,
  MBF_ICONERROR = 0x0200,
  MBF_ICONWARNING = 0x0400,
  MBF_NOCLOSE = 0x1000,
};

// The support link kind that adds no link.
constexpr std::int32_t kNoSupportLink = 0;

// Application icons.
constexpr std::int32_t kNormalIconId = 128;
constexpr std::int32_t kAttentionIconId = 133;

// Null texts count as empty throughout. A support link kind of 1 to 3 adds
// the customer-support link when one is configured; 0 adds nothing.
void PostSetStatusMsg(const wchar_t* text, ProgressKind kind, std::int32_t linkKind);
// The page clamps the percent to 0..100.
void PostSetProgressBar(std::int32_t percent, const wchar_t* statsText, const wchar_t* speedText);
void PostSetProgressButton(ProgressButtonType type, bool delayed);
void PostSetLaunchButtonEnabled(bool enabled);
void PostCloseClientAlert();
// Disabling the Play button also closes the client alert.
void PostLaunchButtonState(bool enabled);
// Play is enabled exactly when the active application type differs from
// the chain description's initial one.
void RefreshLaunchButtonEnabled();
void PostUpdateContentList();
void PostUpdateDisplayRecoveryState();
void PostSetApplicationIcon(std::int32_t iconId);
// A null version restarts without committing one.
void PostRestartLauncher(bool apply, const wchar_t* version);
// The whole termination-code word.
void PostCloseLauncher(std::uint32_t terminationCode);
void PostRestartRetryTimer();
// The page's message that the launcher restarts, shown and taken away.
void PostShowRestartMsg();
void PostCloseRestartMsg();
// 0 stop, 1 restart if running, 2 start unless running, 3 stop and start.
void PostModifyShutdownTimer(std::int32_t operation);
void PostSetDynCont(const wchar_t* url);
void PostSetDynContHtml(const wchar_t* html);
void PostSetCarousel(const wchar_t* html);
void PostSetOptAutoUpdateType(std::uint32_t type);
void PostSetOptDownloadingSpeedLimit(std::uint32_t bytesPerSecond);
void PostSetOptWindowScaling(std::int32_t step);
void PostSetOptPreloadState(std::int32_t state);

// Message boxes of the page. The composed text reads heading, text, detail
// and footer, separated by "<br>" where present, then the support link.
void PostShowMessageBox(const wchar_t* title, const wchar_t* text, std::uint32_t flags);
// The game-running box, which the launcher takes down by its id.
void PostShowTrackableMessageBox(const wchar_t* title, const wchar_t* text, std::uint32_t flags, const wchar_t* id);
void PostHideTrackableMessageBox(const wchar_t* id);
void PostComposedMessageBox(const wchar_t* title, const wchar_t* heading, const wchar_t* text, const wchar_t* detail,
                            const wchar_t* footer, std::uint32_t flags, std::int32_t linkKind);
void PostWarningBox(const wchar_t* title, const wchar_t* text);
void PostCriticalErrorBox(const wchar_t* title, const wchar_t* text, const wchar_t* detail, const wchar_t* footer,
                          std::int32_t linkKind);
void PostCriticalErrorWithFooter(const wchar_t* title, const wchar_t* text, std::int32_t linkKind);

// The page's failed state: the text as an error, an empty progress bar, the
// Retry button and the attention icon.
void ShowUpdateFailedState(const wchar_t* text);
