/*
 * Gathers what the transports report and turns it into page notices. The transports update the
 * tracker through Progress, and PostProgress then reads its figures for the bar and status line.
 * Results only accumulate here until the download reads them.
 */
#include "Update/Actions/Download/DownloadStatusSink.h"

#include <limits>

#include "Content/Config/LauncherInfo.h"
#include "Content/ContentTexts.h"
#include "Update/Notices/PageNotices.h"

using zm::String;

DownloadStatusSink::DownloadStatusSink(const zm::PatchInfo& info) : info_(info) {}

String DownloadStatusSink::Text(const wchar_t* key) { return String(zm::utils::GetConfiguredText(key)); }

// The negative check comes first, because the unsigned cast would turn -1 into a huge value and
// yield the maximum instead of 0. 5000000000 becomes 4294967295.
std::uint32_t DownloadStatusSink::Clamp32(std::int64_t value) {
  if (value < 0) return 0;
  return static_cast<std::uint64_t>(value) > std::numeric_limits<std::uint32_t>::max()
             ? std::numeric_limits<std::uint32_t>::max()
             : static_cast<std::uint32_t>(value);
}

// The part name is read on each call, so the title follows the current part.
String DownloadStatusSink::GetTitleText() const {
  if (info_.IsPreload()) return Text(L"PRELOAD_PATCHES_TITLE");
  String part;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    part = config->GetContent().GetCurrentPartName();
  }
  return String(zm::utils::GetUpdateTargetPartText(part));
}

void DownloadStatusSink::PostStatus(const wchar_t* key) const {
  PostSetStatusMsg(String::Format(L"%s %s", GetTitleText(), Text(key)).c_str(), PROGRESS_KIND_DOWNLOADING,
                   kNoSupportLink);
}

void DownloadStatusSink::PostProgress() const {
  PostSetProgressBar(progress_.GetPercent(), progress_.GetStatsText().c_str(), progress_.GetSpeedText().c_str());
  if (info_.IsPreload()) {
    // A preload shows its text without the title that PostStatus would put in front.
    PostSetStatusMsg(Text(L"PRELOAD_PATCHES_DOWNLOADING").c_str(), PROGRESS_KIND_DOWNLOADING, kNoSupportLink);
  } else {
    PostStatus(L"UPDATE_TARGET_STATE_DOWNLOAD_PROGRESS");
  }
}
