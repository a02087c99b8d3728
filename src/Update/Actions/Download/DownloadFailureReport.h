#pragma once
// How the patch download gives up: the page in its failed state, the error
// box under the download's title, and the statistics' error and
// interruption marks.

#include "Base/Text/String.h"
#include "Content/PatchInfo.h"
#include "Update/Actions/Download/DownloadStatusSink.h"

class DownloadFailureReport {
 public:
  // Both outlive the report; status gives the title.
  DownloadFailureReport(const zm::PatchInfo& info, const DownloadStatusSink& status);

  // The failed state and the error box with text, or the disk-full box
  // naming the drive of the update folder; an error event unless the
  // answer is a preload; an interruption.
  void Report(bool diskFull, const zm::String& text) const;
  // A torrent that cannot be made when only BitTorrent is allowed: the
  // failed state and the error box without a support link, nothing more.
  void ReportTorrentNotCreated() const;
  // Counts an interruption of the download in the statistics.
  static void MarkInterrupted();

 private:
  void pvt_ReportDiskFull() const;

  const zm::PatchInfo& info_;
  const DownloadStatusSink& status_;
};
