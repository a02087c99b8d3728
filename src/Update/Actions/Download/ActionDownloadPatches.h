#pragma once
// Brings the patch volumes an update answer lists into the update folder.
// It works in passes: a pass takes the next archives that are not complete
// and runs three stages over them — the .torrent files of the volumes that
// travel by BitTorrent are fetched over HTTP, those volumes are downloaded
// by BitTorrent, and whatever is still missing is downloaded over HTTP with
// byte-range resume — until no archive is left; then the per-patch
// statistics are recorded.
//
// The transport decides what a failed torrent stage means: with TORRENT only
// it fails the action, otherwise the volume falls back to HTTP (a full disk
// fails the action in every transport). A failing stage puts the page into
// its failed state before the action reports failed.
//
// The action keeps the passes and the stage machine; the transports do
// the stages' work: PatchHttpDownload fetches the .torrent files and the
// volumes left to HTTP, PatchTorrentDownload the volumes by BitTorrent.
// They fetch the pass's volumes (PassVolumes), show progress and status
// through DownloadStatusSink (which also keeps the title and the per-volume
// records) and give up through DownloadFailureReport.
//
// Every step is a short poll on the update activity's thread: transfers run
// on threads of their own (HTTP helpers, the torrent session).

#include <cstdint>
#include <list>
#include <memory>

#include "Base/Text/String.h"
#include "Content/PatchInfo.h"
#include "Update/Actions/Download/DownloadFailureReport.h"
#include "Update/Actions/Download/DownloadStatusSink.h"
#include "Update/Actions/Download/DownloadTransportContext.h"
#include "Update/Actions/Download/DownloadType.h"
#include "Update/Actions/Download/PatchHttpDownload.h"
#include "Update/Actions/Download/PatchTorrentDownload.h"
#include "Update/Actions/Foundation/Action.h"

enum DownloadPatchesStage : std::int32_t {
  STAGE_NONE = 0,
  STAGE_NEXT_PASS = 1,
  STAGE_TORRENT_FILES = 2,
  STAGE_PTP = 3,
  STAGE_HTTP = 4,
  STAGE_FINISH = 5,
};

class ActionDownloadPatches : public Action {
 public:
  static constexpr std::uint32_t kDefaultFilesPerPass = 0x3FFFFFFF;

  // info is the activity's and outlives the action; its volumes' states and
  // its torrent table change as the download goes.
  ActionDownloadPatches(zm::String name, zm::PatchInfo* info);
  ~ActionDownloadPatches() override;

  // At least 1; the preload takes one archive per pass.
  void SetMaxFilesPerPass(std::uint32_t count);

  bool Start() override;
  void Stop() override;
  void OnRun() override;

  // The diagnostic state text for a support report.
  zm::String GetStateText() const;
  // Drops the pass and the running transport with its request or torrent
  // action (ending their transfers); the progress and the per-patch
  // results stay.
  void Reset();

  DownloadPatchesStage GetStage() const { return stage_; }

 private:
  // One step of the stage machine; false when the current stage failed.
  bool pvt_Step();
  // The stage's failure text, for a failure that came as an exception.
  const wchar_t* pvt_FailureTextKey() const;
  void pvt_Finish();

  // Passes.
  std::list<zm::PatchInfo::ArchivePtr> pvt_CollectPass() const;
  void pvt_BeginPass();
  void pvt_FinishPass();
  bool pvt_IsPreload() const;
  // What a transport of this pass is given.
  DownloadTransportContext pvt_TransportContext();

  DownloadPatchesStage stage_ = STAGE_NONE;
  zm::PatchInfo* info_;
  std::uint32_t filesPerPass_ = kDefaultFilesPerPass;
  std::list<zm::PatchInfo::ArchivePtr> pass_;
  std::int32_t transport_ = DOWNLOAD_TYPE_COMBINED;
  bool stageEntered_ = false;
  // The file names of the answer were found unsafe at the start.
  bool namesRefused_ = false;
  DownloadStatusSink status_;
  DownloadFailureReport failure_;
  // Alive only during their stages.
  std::unique_ptr<PatchHttpDownload> http_;
  std::unique_ptr<PatchTorrentDownload> torrents_;
};
