#pragma once
// What each transport of the patch download (HTTP, BitTorrent) is given in
// its constructor: the volumes to fetch, the status sink for the bar and
// the status line, and the failure report. Never the download action.

#include "Update/Actions/Download/DownloadFailureReport.h"
#include "Update/Actions/Download/DownloadStatusSink.h"
#include "Update/Actions/Download/PassVolumes.h"

struct DownloadTransportContext {
  PassVolumes volumes;
  DownloadStatusSink& status;
  const DownloadFailureReport& failure;
};
