// The install action's progress as the owner sees it: the figure, with the
// running decode's own percent taken in, and the status line posted from
// it at most once a second.

#include <cstdint>
#include <optional>

#include "Base/Log/Log.h"
#include "Base/Threads/Stopwatch.h"
#include "Content/ContentTexts.h"
#include "Update/Actions/Install/ActionInstall.h"
#include "Update/Notices/PageNotices.h"

using zm::String;

// Not a plain getter: during the install stage it first writes the running decode's percent into
// the shared progress, so 45 becomes a step fraction of 0.45. Without a percent, the last fraction
// stays.
double ActionInstall::GetProgress() {
  if (progress_.GetSource() == InstallProgress::SOURCE_INSTALL) {
    if (const std::optional<int> percent = decoder_.GetDecodePercent()) {
      progress_.SetStepFraction(0, static_cast<float>(*percent) / 100.0f);
    }
  }
  return progress_.GetFigure();
}

void ActionInstall::pvt_PostProgressStatus() {
  // Read once, so the check and the chosen text agree even if the worker moves on to another stage
  // meanwhile.
  const std::int32_t source = progress_.GetSource();
  // Cut off, not rounded: 0.999 gives 99, and anything below 0.01 gives 0, which posts nothing.
  const auto percent = static_cast<std::int32_t>(GetProgress() * 100.0);
  const std::uint64_t now = zm::utils::GetTickSeconds();
  // Start sets the time too, so its opening status stays up until the tick count moves on.
  if (percent == 0 || now - lastStatusSeconds_ < 1 || source == InstallProgress::SOURCE_NONE) return;
  PostSetProgressBar(percent, L"", L"");
  const wchar_t* key = nullptr;
  switch (source) {
    case InstallProgress::SOURCE_INSTALL: key = L"UPDATE_TARGET_STATE_INSTALL_PROGRESS"; break;
    case InstallProgress::SOURCE_UPDATERS: key = L"UPDATE_TARGET_STATE_UPDATERS_PROGRESS"; break;
    case InstallProgress::SOURCE_CLEAR: key = L"UPDATE_TARGET_STATE_CLEAR_PROGRESS"; break;
    default: zm::utils::WriteLog(zm::utils::LOG_WARNING, L"Internal warning: unknown progress source."); break;
  }
  // For an unknown source the line holds only the part's name and a space; the bar has already
  // moved.
  const String state = key ? String(zm::utils::GetConfiguredText(key)) : String();
  const String status = String::Format(L"%s %s", partDisplayText_, state);
  PostSetStatusMsg(status.c_str(), PROGRESS_KIND_INSTALLING, 0);
  lastStatusSeconds_ = now;
}
