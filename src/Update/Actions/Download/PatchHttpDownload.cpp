/*
 * Fetches files over HTTP one request at a time, driven by a caller that polls GetTorrentFiles or
 * DownloadVolumes until done is set or false comes back. When no request runs, a poll picks the
 * first waiting volume and starts one for it; once that has ended, a poll handles the result and
 * drops it. Both stages share currentVolume_ and attempts_. A volume leaves its stage by a change
 * of its state or its downloaded flag, which makes the next poll choose another one. attempts_
 * selects the source to try and goes back to zero when a volume is complete or passed on.
 */
#include "Update/Actions/Download/PatchHttpDownload.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Base/Errors/Exception.h"
#include "Base/Files/RelativePath.h"
#include "Base/Files/WholeFile.h"
#include "Base/Http/HttpException.h"
#include "Base/Log/Log.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/PatchFolder.h"
#include "Platform/Errors/WindowsErrors.h"
#include "Stats/StatisticsCollector.h"
#include "Stats/TransferCounters.h"
#include "Update/Actions/Download/DownloadAttempts.h"
#include "Update/Actions/Download/DownloadType.h"
#include "Update/Actions/Foundation/AlertDispatch.h"
#include "Update/Notices/PageNotices.h"

using zm::String;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

namespace {

// How long a dropped request may take to end before it is left to end by
// itself; it sees the stop at its next progress call.
constexpr std::int32_t kHelperReleaseWaitMs = 2000;

// Gives the statistics a text even where the volume has no source under that number.
std::string UrlTextOf(const std::optional<String>& url) { return url ? url->ToUtf8() : std::string("invalid url id"); }

}  // namespace

// Runs when a running request is reset or the transport is destroyed, so either can hold the
// caller up for the length of the wait.
void PatchHttpDownload::HelperReleaser::operator()(zm::http::http_request_helper* helper) const {
  if (helper) helper->Release(kHelperReleaseWaitMs);
}

PatchHttpDownload::PatchHttpDownload(std::int32_t transport, DownloadTransportContext context)
    : transport_(transport), context_(std::move(context)) {}

// ---- torrent-file stage ----

bool PatchHttpDownload::GetTorrentFiles(bool& done) {
  // attempts_ never changes while a request runs, so the index worked out anew at each poll still
  // names the source that request was started with.
  const std::int32_t index = GetUrlIndex(attempts_);
  bool ok = true;
  if (!torrentFileRequest_) {
    currentVolume_ = context_.volumes.FindNext(Volume::VFS_GET_TORRENT);
    if (!currentVolume_) {
      done = true;
      return true;
    }
    // Can succeed without a request: a volume just passed to HTTP leaves torrentFileRequest_ null,
    // hence the second test below, and the next poll takes the next volume.
    ok = pvt_StartTorrentFileRequest(index);
  }
  if (ok && torrentFileRequest_) {
    if (torrentFileRequest_->IsFinished()) {
      // The handler reads the error and the body out of the request, so the request is dropped
      // only afterwards.
      ok = pvt_OnTorrentFileRequestEnded(index);
      torrentFileRequest_.reset();
    }
  }
  // The steps above return false only under DOWNLOAD_TYPE_TORRENT; for the other transports a
  // failure has already become a move to VFS_HTTP.
  if (!ok && transport_ == DOWNLOAD_TYPE_TORRENT)
    context_.failure.Report(false, DownloadStatusSink::Text(L"UPDATE_ERROR_PATCH_LIST"));
  return ok;
}

bool PatchHttpDownload::pvt_StartTorrentFileRequest(std::int32_t index) {
  const std::optional<String> url = currentVolume_->GetTorrentUrl(static_cast<std::size_t>(index));
  if (!url) {
    // The index counts from zero, the log and the statistics from one: index 0 appears as id 1.
    WriteLog(LOG_WARNING, String::Format(L"Torrent file url with id = %u not exists", index + 1));
    // A volume without a torrent source to try goes by HTTP, like one whose
    // sources all failed; only BitTorrent-only downloads give up.
    if (transport_ == DOWNLOAD_TYPE_TORRENT) return false;
    currentVolume_->state = Volume::VFS_HTTP;
    attempts_ = 0;
    return true;
  }
  WriteLog(LOG_INFO, String::Format(L"send http request(url id: %d, attempt: %d, total attempt: %d). url: \"%s\"",
                                    index + 1, GetUrlAttempt(attempts_), GetTotalAttempt(attempts_), *url));
  PostSetProgressButton(PROGRESS_BUTTON_CANCEL, false);
  context_.status.PostStatus(L"UPDATE_TARGET_STATE_GET_PATCH_LIST");
  // A .torrent file is small: an answer that goes on and on fails the request.
  torrentFileRequest_.reset(new zm::http::http_request_data_helper(kMaxTorrentFileBytes));
  torrentFileRequest_->Start(url->ToUtf8().c_str(), zm::http::HTTP_REQUEST_GET, 0);
  return true;
}

// After an error the volume keeps VFS_GET_TORRENT while another source is left, so the next poll
// finds it again and asks that source. With no source left it goes to VFS_HTTP, or the stage fails
// under DOWNLOAD_TYPE_TORRENT. An answer that arrived but could not be stored takes the same way
// out at once, without a try at another source.
bool PatchHttpDownload::pvt_OnTorrentFileRequestEnded(std::int32_t index) {
  const zm::AlertPtr error = torrentFileRequest_->GetError();
  if (error) {
    const String message = String::Format(L"http request failed. what: %s msg: %s", error->What(), error->Message());
    // Only an HTTP error is reported to the statistics. The attempt number must be taken here,
    // before attempts_ is raised, to describe the request that failed.
    DispatchAlert(*error, [&](const zm::http::http_exception& http) {
      const std::string url = UrlTextOf(currentVolume_->GetTorrentUrl(static_cast<std::size_t>(index)));
      const std::int32_t attempt = GetUrlAttempt(attempts_);
      stats::ReportToCollector([&](stats::StatisticsCollector& collector) {
        collector.OnHttpTorrentFileRequestFailed(url, index + 1, attempt, http.GetCurlCode(), http.GetStatusCode());
      });
    });
    ++attempts_;
    if (currentVolume_->GetTorrentUrl(static_cast<std::size_t>(GetUrlIndex(attempts_)))) {
      WriteLog(LOG_WARNING, message);
      return true;
    }
    if (transport_ == DOWNLOAD_TYPE_TORRENT) {
      WriteLog(LOG_ERROR, message);
      DownloadFailureReport::MarkInterrupted();
      return false;
    }
    currentVolume_->state = Volume::VFS_HTTP;
    attempts_ = 0;
    WriteLog(LOG_WARNING, message);
    return true;
  }

  WriteLog(LOG_INFO, L"http request complete.");
  // Without a buffer GetData gives the size, and the second call fills a buffer of that size. An
  // empty answer skips the second call and is refused by pvt_WriteTorrentFile.
  const std::size_t size = torrentFileRequest_->GetData(nullptr, 0, 0);
  std::vector<char> body(size);
  if (size != 0) torrentFileRequest_->GetData(body.data(), size, 0);
  const String name = currentVolume_->fileName + L".torrent";
  if (pvt_WriteTorrentFile(name, body.data(), size)) {
    WriteLog(LOG_INFO, String::Format(L"torrent file created. name: \"%s\"", name));
    // Set only once the file is on disk, because this state is what makes the BitTorrent stage
    // open it.
    currentVolume_->state = Volume::VFS_TORRENT;
    attempts_ = 0;
    return true;
  }
  if (transport_ == DOWNLOAD_TYPE_TORRENT) return false;
  currentVolume_->state = Volume::VFS_HTTP;
  attempts_ = 0;
  return true;
}

bool PatchHttpDownload::pvt_WriteTorrentFile(const String& name, const char* bytes, std::size_t count) {
  if (!bytes || count == 0) return false;
  const String folder = GetPatchFolder();
  try {
    // Replaced whole: a link in the file's place is replaced, never written
    // through, and a full disk leaves no part of a file.
    zm::utils::WriteFileSafe(zm::utils::JoinPath(folder, name).c_str(), bytes, count);
  } catch (const zm::Exception& e) {
    WriteLog(LOG_ERROR, String::Format(L"create torrent file. path: \"%s\", what: %s, msg: %s",
                                       zm::utils::JoinPath(folder, name), e.What(), e.Message()));
    // The exception ends here and becomes false, so the caller can still pass the volume to HTTP.
    DownloadFailureReport::MarkInterrupted();
    return false;
  }
  return true;
}

// ---- volume stage ----

bool PatchHttpDownload::DownloadVolumes(bool& done) {
  const std::int32_t index = GetUrlIndex(attempts_);
  bool ok = true;
  bool diskFull = false;
  if (!volumeRequest_) {
    currentVolume_ = context_.volumes.FindNext(Volume::VFS_HTTP);
    if (!currentVolume_) {
      done = true;
      return true;
    }
    // The transferred bytes belong to one request, so a new volume and a repeated attempt both
    // start from zero.
    context_.status.Progress().ResetTransferred();
    const std::optional<String> url = currentVolume_->GetHttpUrl(static_cast<std::size_t>(index));
    if (url) {
      pvt_StartVolumeRequest(*url, index);
    } else {
      WriteLog(LOG_WARNING, String::Format(L"Url with id = %u not exists", index + 1));
      // Unlike the torrent-file stage, this one has no other transport to turn to, so a missing
      // source fails it.
      ok = false;
    }
  }
  if (ok && volumeRequest_) {
    // Read before the request is dropped below. A negative size becomes 0, which
    // pvt_ReportProgress replaces with the bytes known to be on disk.
    const auto fileSize = static_cast<std::uint64_t>(std::max<std::int64_t>(volumeRequest_->GetFileSize(), 0));
    if (volumeRequest_->IsFinished()) {
      ok = pvt_OnVolumeRequestEnded(index, diskFull);
      volumeRequest_.reset();
    }
    // Comes after the end handler, so that a volume just completed counts with its full size.
    pvt_ReportProgress(fileSize);
  }
  if (!ok) context_.failure.Report(diskFull, DownloadStatusSink::Text(L"UPDATE_ERROR_HTTP_DOWNLOAD"));
  return ok;
}

// Counts the whole answer, not only the pass, and cuts off the fraction. With 400 bytes in total,
// one volume of 100 downloaded and 50 bytes of another on disk, 150 of 400 is 37.5 and the result
// 37. Less than one percent gives 0, and so does an answer without bytes, which would otherwise
// divide by zero.
std::int32_t PatchHttpDownload::pvt_GetOverallPercent() const {
  std::uint64_t total = 0;
  std::uint64_t done = 0;
  for (const zm::PatchInfo::ArchivePtr& archive : context_.volumes.info.GetArchives()) {
    total += archive->GetTotalSize();
    for (const zm::PatchInfo::VolumePtr& volume : archive->GetVolumes())
      done += volume->downloaded ? volume->size : volume->bytesOnDisk;
  }
  return total == 0 ? 0 : static_cast<std::int32_t>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

void PatchHttpDownload::pvt_StartVolumeRequest(const String& url, std::int32_t index) {
  const String& name = currentVolume_->fileName;
  WriteLog(LOG_INFO, String::Format(L"send http request(url id: %d, attempt: %d, total attempt: %d). file: \"%s\", "
                                    L"size: %.0f, url: \"%s\"",
                                    index + 1, GetUrlAttempt(attempts_), GetTotalAttempt(attempts_), name,
                                    static_cast<double>(currentVolume_->size), url));
  // Only a download still below one percent empties the bar and shows the initial status; a later
  // volume or a resumed download leaves the bar as it stands.
  if (pvt_GetOverallPercent() == 0) {
    PostSetProgressBar(0, L"", nullptr);
    PostSetProgressButton(PROGRESS_BUTTON_CANCEL, false);
    context_.status.PostStatus(L"UPDATE_TARGET_STATE_HTTP_INIT");
  }
  std::uint32_t speedLimit = 0;
  {
    // The block ends the use of the configuration before the request starts. The limit is read
    // once per request, so a changed setting takes effect with the next one.
    auto config = zm::utils::LauncherInfoSingle::Instance();
    speedLimit = config->settings.GetDownloadingSpeedLimit();
  }
  // The names were checked when the download started.
  const String path = GetPatchFolderPath(name).value_or(String());
  volumeRequest_.reset(new zm::http::http_request_file_helper());
  volumeRequest_->Start(url.ToUtf8().c_str(), path.c_str(), static_cast<std::int64_t>(currentVolume_->size),
                        speedLimit);
}

// After a failure the volume stays in VFS_HTTP and not downloaded, so while a source is left the
// next poll starts it again with the raised attempts_. The caller uses diskFull only together with
// a false result, to choose the failure it reports.
bool PatchHttpDownload::pvt_OnVolumeRequestEnded(std::int32_t index, bool& diskFull) {
  const zm::AlertPtr error = volumeRequest_->GetError();
  if (error) {
    const String message = String::Format(L"http request failed. what: %s, msg: %s", error->What(), error->Message());
    diskFull = false;
    // Each handler serves one kind of error: a system error decides diskFull, an HTTP error goes
    // to the statistics.
    DispatchAlert(
        *error, [&](const zm::SysException& system) { diskFull = system.GetErrorCode() == zm::win32::ERROR_DISK_FULL; },
        [&](const zm::http::http_exception& http) {
          const std::string url = UrlTextOf(currentVolume_->GetHttpUrl(static_cast<std::size_t>(index)));
          const std::int32_t attempt = GetUrlAttempt(attempts_);
          stats::ReportToCollector([&](stats::StatisticsCollector& collector) {
            collector.OnHttpPatchRequestFailed(url, index + 1, attempt, http.GetCurlCode(), http.GetStatusCode());
          });
        });
    DownloadFailureReport::MarkInterrupted();
    ++attempts_;
    if (!currentVolume_->GetHttpUrl(static_cast<std::size_t>(GetUrlIndex(attempts_)))) {
      WriteLog(LOG_ERROR, message);
      return false;
    }
    // A full disk is tried again like any failure while sources remain.
    WriteLog(LOG_WARNING, message);
    return true;
  }

  WriteLog(LOG_INFO, L"http request complete.");
  // This flag alone takes the volume out of FindNext; its state stays VFS_HTTP.
  currentVolume_->downloaded = true;
  const zm::http::http_response_info response = volumeRequest_->GetResponseInfo();
  stats::PatchDownloadInfo download;
  download.patchName = currentVolume_->fileName;
  // The result record holds 32-bit numbers, so the values pass through Clamp32, while the counters
  // further down keep the 64-bit count and take a negative one as 0.
  download.receivedBytes = DownloadStatusSink::Clamp32(response.received);
  download.expectedBytes = DownloadStatusSink::Clamp32(response.total);
  download.downloadSeconds = DownloadStatusSink::Clamp32(response.end_time - response.start_time);
  download.protocol = L"http";
  download.serverAddress = String(response.remote_address.c_str());
  context_.status.AddResult(download);

  // The traffic is booked under the CDN of the source that delivered the file, or under a fixed
  // text when it has none.
  const std::optional<String> cdn = currentVolume_->GetHttpCdn(static_cast<std::size_t>(index));
  const String host = cdn ? *cdn : String(L"invalid cdn id");
  stats::TransferCounters counters;
  counters.AddPayloadBytes(stats::SOURCE_KIND_CDN, host, static_cast<std::uint64_t>(std::max<std::int64_t>(response.received, 0)));
  counters.AddTotalBytes(stats::SOURCE_KIND_CDN, host, static_cast<std::uint64_t>(std::max<std::int64_t>(response.received, 0)));
  counters.time = download.downloadSeconds;
  attempts_ = 0;
  stats::ReportToCollector([](stats::StatisticsCollector& collector) { collector.SetUpdateStatsPending(); });
  stats::ReportToCollector([&](stats::StatisticsCollector& collector) { collector.AddPartDownloadedBytes(download); });
  stats::ReportToCollector([&](stats::StatisticsCollector& collector) { collector.MergePartTransferCounters(counters); });
  return true;
}

void PatchHttpDownload::pvt_ReportProgress(std::uint64_t fileSize) {
  ProgressTracker& progress = context_.status.Progress();
  if (!progress.IsSampleDue()) return;
  const std::uint64_t present = currentVolume_ ? currentVolume_->bytesOnDisk : 0;
  // After its transfer the file is no longer open: what it held then stays.
  const std::uint64_t current = fileSize != 0 ? fileSize : present;
  // Each volume of the answer counts once: in full when downloaded, with its present length when
  // it is the current one, and otherwise with what was found on disk.
  std::uint64_t done = 0;
  for (const zm::PatchInfo::ArchivePtr& archive : context_.volumes.info.GetArchives()) {
    for (const zm::PatchInfo::VolumePtr& volume : archive->GetVolumes()) {
      if (volume->downloaded)
        done += volume->size;
      else if (volume == currentVolume_)
        done += current;
      else
        done += volume->bytesOnDisk;
    }
  }
  progress.SetDone(done);
  // Only what the request added counts: with 300 bytes there before and 800 now, 500 were
  // transferred. A file now shorter than before gives 0, since the unsigned difference would wrap
  // round to a huge number.
  progress.SetTransferred(current > present ? current - present : 0);
  progress.UpdateSpeed();
  context_.status.PostProgress();
}
