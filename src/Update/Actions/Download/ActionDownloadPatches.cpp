/*
 * Runs the download as a polled state machine: each OnRun call makes one pvt_Step, which enters a
 * stage, polls its transport once or moves to the next stage. Start has to come first, because it
 * chooses the transport, counts the total and leaves STAGE_NONE. A stage creates its transport on
 * its first poll, marked by stageEntered_, and drops it when the transport reports done. After the
 * HTTP stage control returns to STAGE_NEXT_PASS, and an empty pass leads to STAGE_FINISH. A step
 * that fails or throws ends the action through SetFailed and pvt_Finish.
 */
#include "Update/Actions/Download/ActionDownloadPatches.h"

#include <boost/format.hpp>

#include <algorithm>
#include <exception>
#include <sstream>

#include "Base/Errors/Exception.h"
#include "Base/Log/Log.h"
#include "Content/Config/LauncherInfo.h"
#include "Engines/Torrent/Torrents.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Actions/Foundation/PatchFilesOnDisk.h"

using zm::String;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::WriteLog;

namespace {

// The volume has bytes on disk from an earlier, unfinished download.
bool IsVolumePartlyOnDisk(const zm::PatchInfo::VolumePtr& volume) {
  using Volume = zm::PatchInfo::ArchiveVolumeFile;
  // In the torrent states the unfinished data is looked for under the ".download" name, so a file
  // of any size there counts as a partial download.
  if (volume->state == Volume::VFS_GET_TORRENT || volume->state == Volume::VFS_TORRENT)
    return GetUpdateFolderFileSize(volume->fileName + L".download").has_value();
  if (volume->state == Volume::VFS_HTTP) {
    // HTTP data is looked for under the volume's own name, so existence alone proves nothing: for
    // a volume of 1000 bytes, a file of 400 is partial, while one of 1000 or a missing one is not.
    const auto size = GetUpdateFolderFileSize(volume->fileName);
    return size && *size < volume->size;
  }
  return false;
}

bool HasPartlyDownloadedVolume(const zm::PatchInfo::ArchivePtr& archive) {
  const zm::PatchInfo::Volumes& volumes = archive->GetVolumes();
  return std::any_of(volumes.begin(), volumes.end(), IsVolumePartlyOnDisk);
}

}  // namespace

// info must not be null, as it is dereferenced here. failure_ takes a reference to status_, so
// status_ has to stay declared before it.
ActionDownloadPatches::ActionDownloadPatches(String name, zm::PatchInfo* info)
    : Action(std::move(name)), info_(info), status_(*info), failure_(*info, status_) {}

ActionDownloadPatches::~ActionDownloadPatches() { Reset(); }

// A count of 0 would make pvt_CollectPass return an empty pass, which ends the download as
// finished with nothing fetched.
void ActionDownloadPatches::SetMaxFilesPerPass(std::uint32_t count) { filesPerPass_ = std::max<std::uint32_t>(count, 1); }

bool ActionDownloadPatches::pvt_IsPreload() const { return info_->IsPreload(); }

bool ActionDownloadPatches::Start() {
  WriteLog(LOG_INFO, pvt_IsPreload() ? L"Start preload process" : L"Start download process");
  // Must precede the stage assignment, because Reset puts the stage back to STAGE_NONE.
  Reset();
  stage_ = STAGE_NEXT_PASS;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    transport_ = config->settings.GetLauncherTransport();
  }
  // A configured value without a name is replaced, so the transports and the state text work with
  // a known type.
  if (!DownloadTypeName(transport_)) transport_ = DOWNLOAD_TYPE_COMBINED;
  // Names are joined to the update folder: they must name files in it.
  namesRefused_ = !info_->HasSafeNames();
  status_.Progress().Reset();
  // The total covers the archives of the whole answer, not of one pass, so the percentage does not
  // start over with each pass.
  for (const zm::PatchInfo::ArchivePtr& archive : info_->GetArchives())
    status_.Progress().AddTotal(archive->GetTotalSize());
  stats::ReportToCollector([](stats::StatisticsCollector& collector) { collector.BeginDownloadTiming(); });
  return true;
}

void ActionDownloadPatches::Stop() {
  WriteLog(LOG_INFO, pvt_IsPreload() ? L"Stop preload process" : L"Stop download process");
  Reset();
}

void ActionDownloadPatches::Reset() {
  pass_.clear();
  // Its torrent action's destruction removes its torrents and shuts the
  // session down.
  torrents_.reset();
  // With its request, its attempt counter and its current volume.
  http_.reset();
  stage_ = STAGE_NONE;
  // If this stayed true, a restarted download would skip creating its transport and call through a
  // null pointer.
  stageEntered_ = false;
}

String ActionDownloadPatches::GetStateText() const {
  std::wostringstream text;
  const wchar_t* transport = DownloadTypeName(transport_);
  text << L"Internal launcher state:" << L"\r\n";
  text << L"Current state: Update" << L"\r\n";
  // A null name becomes empty text, since a null character pointer must not be streamed.
  text << boost::wformat(L"Transport type: %1%") % (transport ? transport : L"") << L"\r\n";
  text << zm::ptp::Torrents::Instance().GetInfoText();
  return String(text.str());
}

void ActionDownloadPatches::OnRun() {
  bool ok = false;
  // Nothing may leave the step: the activity's thread has no one above it.
  try {
    ok = pvt_Step();
  } catch (const zm::Exception& error) {
    WriteLog(LOG_ERROR, String::Format(L"%s: %s", error.What(), error.Message()));
    // The text key depends on stage_, so it is read before pvt_Finish below overwrites the stage.
    failure_.Report(false, DownloadStatusSink::Text(pvt_FailureTextKey()));
  } catch (const std::exception& error) {
    WriteLog(LOG_ERROR, String::Format(L"patch download: %S", error.what()));
    failure_.Report(false, DownloadStatusSink::Text(pvt_FailureTextKey()));
  }
  if (!ok) {
    SetFailed();
    pvt_Finish();
  }
}

const wchar_t* ActionDownloadPatches::pvt_FailureTextKey() const {
  switch (stage_) {
    case STAGE_TORRENT_FILES: return L"UPDATE_ERROR_PATCH_LIST";
    case STAGE_PTP: return L"UPDATE_ERROR_PTP_DOWNLOAD";
    // Also covers an exception thrown while a pass is being collected or the results are recorded.
    default: return L"UPDATE_ERROR_HTTP_DOWNLOAD";
  }
}

void ActionDownloadPatches::pvt_Finish() {
  stage_ = STAGE_FINISH;
  SetDone();
}

bool ActionDownloadPatches::pvt_Step() {
  bool done = false;
  switch (stage_) {
    // Running without Start ends in two steps: this one selects STAGE_FINISH and the next sets
    // done.
    case STAGE_NONE:
      stage_ = STAGE_FINISH;
      return true;
    case STAGE_NEXT_PASS:
      // Refused names are acted on here and not in Start, so Start still returns true and the
      // failure takes the same path as that of any other stage.
      if (namesRefused_) {
        WriteLog(LOG_ERROR, L"Patch file names are not plain file names");
        failure_.Report(false, DownloadStatusSink::Text(L"UPDATE_ERROR_HTTP_DOWNLOAD"));
        return false;
      }
      pass_ = pvt_CollectPass();
      stage_ = pass_.empty() ? STAGE_FINISH : STAGE_TORRENT_FILES;
      return true;
    case STAGE_TORRENT_FILES:
      if (!stageEntered_) {
        WriteLog(LOG_INFO, L"Getting torrent files via http...");
        stageEntered_ = true;
        // Each HTTP stage starts with a transport of its own: no request,
        // no failed attempt.
        http_ = std::make_unique<PatchHttpDownload>(transport_, pvt_TransportContext());
        // Called before the first request of the pass, so that the files it finds on disk come
        // from earlier work and not from this pass.
        pvt_BeginPass();
      }
      // A true result with done still false means the transfer is running; the stage is kept and
      // polled again on the next call.
      if (!http_->GetTorrentFiles(done)) return false;
      if (done) {
        http_.reset();
        // Cleared together with the transport, so the first poll of the next stage creates its
        // own.
        stageEntered_ = false;
        stage_ = STAGE_PTP;
      }
      return true;
    case STAGE_PTP:
      if (!stageEntered_) {
        WriteLog(LOG_INFO, L"Getting patch files via ptp...");
        stageEntered_ = true;
        torrents_ = std::make_unique<PatchTorrentDownload>(GetName(), transport_, pvt_TransportContext());
      }
      if (!torrents_->Download(done)) return false;
      if (done) {
        torrents_.reset();
        stageEntered_ = false;
        stage_ = STAGE_HTTP;
      }
      return true;
    case STAGE_HTTP:
      if (!stageEntered_) {
        WriteLog(LOG_INFO, L"Getting patch files via http...");
        stageEntered_ = true;
        http_ = std::make_unique<PatchHttpDownload>(transport_, pvt_TransportContext());
      }
      if (!http_->DownloadVolumes(done)) return false;
      if (done) {
        http_.reset();
        // Has to run before STAGE_NEXT_PASS replaces pass_, as it works on the archives just
        // downloaded.
        pvt_FinishPass();
        stageEntered_ = false;
        stage_ = STAGE_NEXT_PASS;
      }
      return true;
    case STAGE_FINISH:
      // Results gathered over all passes are handed over once, before the timing ends. A failing
      // step does not come through here, because OnRun finishes the action itself.
      stats::ReportToCollector(
          [this](stats::StatisticsCollector& collector) { collector.RecordPatchDownloads(status_.GetResults()); });
      stats::ReportToCollector([](stats::StatisticsCollector& collector) { collector.EndDownloadTiming(); });
      pvt_Finish();
      return true;
  }
  return true;
}

// Keeps the order of the answer, and complete archives do not use up the limit. With a limit of 1
// and archives A (complete), B and C, the pass is B; once B is complete, the next one is C.
std::list<zm::PatchInfo::ArchivePtr> ActionDownloadPatches::pvt_CollectPass() const {
  std::list<zm::PatchInfo::ArchivePtr> pass;
  for (const zm::PatchInfo::ArchivePtr& archive : info_->GetArchives()) {
    if (pass.size() >= filesPerPass_) break;
    if (!archive->IsDownloaded()) pass.push_back(archive);
  }
  return pass;
}

void ActionDownloadPatches::pvt_BeginPass() {
  if (pass_.empty() || !pvt_IsPreload()) return;
  // One partly present volume in one archive is enough to report the whole pass as resumed.
  const bool resumed = std::any_of(pass_.begin(), pass_.end(), HasPartlyDownloadedVolume);
  stats::ReportToCollector([&](stats::StatisticsCollector& collector) {
    collector.OnPatchPreDownloadStarted(pass_, resumed);
  });
}

void ActionDownloadPatches::pvt_FinishPass() {
  if (pass_.empty()) return;
  // The states are set before the collector receives the pass, so it sees the volumes as complete.
  for (const zm::PatchInfo::ArchivePtr& archive : pass_)
    archive->SetVolumesState(zm::PatchInfo::ArchiveVolumeFile::VFS_COMPLETE);
  if (pvt_IsPreload())
    stats::ReportToCollector([&](stats::StatisticsCollector& collector) { collector.OnPatchPreDownloadFinished(pass_); });
}

// Call it only after pvt_CollectPass has filled pass_, since the context is built from the current
// pass.
DownloadTransportContext ActionDownloadPatches::pvt_TransportContext() {
  return DownloadTransportContext{PassVolumes{*info_, pass_}, status_, failure_};
}
