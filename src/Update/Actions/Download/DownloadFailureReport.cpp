/*
 * Shows a failed download to the user and marks it in the statistics. Both reporting methods set
 * the page state and refresh the launch button before posting one error box, whose title comes
 * from the status sink. Only Report goes on to the statistics; ReportTorrentNotCreated leaves them
 * untouched.
 */
#include "Update/Actions/Download/DownloadFailureReport.h"

#include "Base/Files/FileInfo.h"
#include "Content/PatchFolder.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Notices/PageNotices.h"

using zm::String;

namespace {

constexpr std::int32_t kFailureSupportLink = 2;

}  // namespace

DownloadFailureReport::DownloadFailureReport(const zm::PatchInfo& info, const DownloadStatusSink& status)
    : info_(info), status_(status) {}

// With diskFull set, text is ignored and the box is built by pvt_ReportDiskFull.
void DownloadFailureReport::Report(bool diskFull, const String& text) const {
  ShowUpdateFailedState(DownloadStatusSink::Text(L"UPDATE_STATE_CANCELED").c_str());
  RefreshLaunchButtonEnabled();
  if (diskFull) {
    pvt_ReportDiskFull();
  } else {
    PostCriticalErrorWithFooter(status_.GetTitleText().c_str(), text.c_str(), kFailureSupportLink);
  }
  // A preload skips only the error event; its interruption is still counted below.
  if (!info_.IsPreload()) {
    stats::ReportToCollector(
        [](stats::StatisticsCollector& collector) { collector.OnErrorOccurred(collector.GetProcessCode()); });
  }
  MarkInterrupted();
}

void DownloadFailureReport::ReportTorrentNotCreated() const {
  ShowUpdateFailedState(DownloadStatusSink::Text(L"UPDATE_STATE_CANCELED").c_str());
  RefreshLaunchButtonEnabled();
  PostCriticalErrorWithFooter(status_.GetTitleText().c_str(),
                              DownloadStatusSink::Text(L"UPDATE_ERROR_PTP_DOWNLOAD").c_str(), kNoSupportLink);
}

void DownloadFailureReport::MarkInterrupted() {
  stats::ReportToCollector([](stats::StatisticsCollector& collector) { collector.MarkInterrupted(); });
}

void DownloadFailureReport::pvt_ReportDiskFull() const {
  // The localized text serves as the format pattern, with the drive root as its one argument: a
  // folder on drive D names D.
  const String text = String::Format(DownloadStatusSink::Text(L"APP_ERROR_DISK_FULL1").c_str(),
                                     zm::utils::GetPathDriveRoot(GetPatchFolder()));
  PostCriticalErrorWithFooter(status_.GetTitleText().c_str(), text.c_str(), kFailureSupportLink);
}
