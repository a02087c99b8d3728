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
// Every step is a short poll on the update activity's thread: transfers run
// on threads of their own (HTTP helpers, the torrent session).

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "Base/Http/HttpRequestDataHelper.h"
#include "Base/Http/HttpRequestFileHelper.h"
#include "Base/Text/String.h"
#include "Content/PatchInfo.h"
#include "Stats/PartDownloadRecord.h"
#include "Update/Actions/Foundation/Action.h"
#include "Update/Actions/Transfer/ActionTorrents.h"
#include "Update/Notices/ProgressTracker.h"

enum DownloadType : std::int32_t {
  DOWNLOAD_TYPE_TORRENT = 1,
  DOWNLOAD_TYPE_HTTP = 2,
  DOWNLOAD_TYPE_COMBINED = 3,
};

// "TORRENT", "HTTP" or "COMBINED"; null for any other value.
const wchar_t* DownloadTypeName(std::int32_t type);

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
  // Seconds the bar counts while nothing has arrived from the swarm.
  static constexpr std::int64_t kTimerLimitSeconds = 9999;
  // A .torrent file is small; an answer beyond this is refused.
  static constexpr std::size_t kMaxTorrentFileBytes = 32 * 1024 * 1024;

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
  // Drops the pass, the running request and the torrent action (ending
  // their transfers); the progress and the per-patch results stay.
  void Reset();

  DownloadPatchesStage GetStage() const { return stage_; }

 private:
  struct HelperReleaser {
    void operator()(zm::http::http_request_helper* helper) const;
  };
  using DataRequestPtr = std::unique_ptr<zm::http::http_request_data_helper, HelperReleaser>;
  using FileRequestPtr = std::unique_ptr<zm::http::http_request_file_helper, HelperReleaser>;
  using Volume = zm::PatchInfo::ArchiveVolumeFile;

  // One step of the stage machine; false when the current stage failed.
  bool pvt_Step();
  // The stage's failure text, for a failure that came as an exception.
  const wchar_t* pvt_FailureTextKey() const;
  void pvt_Finish();

  // Passes.
  std::list<zm::PatchInfo::ArchivePtr> pvt_CollectPass() const;
  void pvt_BeginPass();
  void pvt_FinishPass();
  zm::PatchInfo::VolumePtr pvt_FindNextVolume(Volume::VOLUME_FILE_STATE state) const;
  bool pvt_IsPreload() const;

  // The stages: false when the stage failed (already reported); done set
  // when it has ended.
  bool pvt_GetTorrentFiles(bool& done);
  bool pvt_DownloadHttp(bool& done);
  bool pvt_DownloadPtp(bool& done);

  // Torrent-file stage.
  bool pvt_StartTorrentFileRequest(std::int32_t index);
  bool pvt_OnTorrentFileRequestEnded(std::int32_t index);
  bool pvt_WriteTorrentFile(const zm::String& name, const char* bytes, std::size_t count);

  // HTTP stage.
  void pvt_StartVolumeRequest(const zm::String& url, std::int32_t index);
  bool pvt_OnVolumeRequestEnded(std::int32_t index, bool& diskFull);
  void pvt_ReportHttpProgress(std::uint64_t fileSize);
  std::int32_t pvt_GetOverallPercent() const;

  // Peer-to-peer stage.
  bool pvt_CreateTorrents();
  // False when the stage is to end at once.
  bool pvt_HandleTorrentAlert(const zm::Alert& alert, bool& diskFull);
  // The volume goes to the HTTP stage; false (the stage ends) when only
  // BitTorrent is allowed or the disk is full.
  bool pvt_FailTorrentVolume(std::int32_t id, zm::PatchInfo::VolumePtr volume, const zm::String& message,
                             bool diskFull);
  void pvt_ReportPtpProgress();
  void pvt_EndPtp();

  // Reporting shared by the stages.
  static zm::String pvt_Text(const wchar_t* key);
  static void pvt_MarkInterrupted();
  // Statistics records count in 32 bits.
  static std::uint32_t pvt_Clamp32(std::int64_t value);
  zm::String pvt_GetTitleText() const;
  void pvt_PostStatus(const wchar_t* key) const;
  void pvt_PostDownloadStatus() const;
  void pvt_ReportFailure(bool diskFull, const zm::String& text);
  void pvt_ReportDiskFull();

  DownloadPatchesStage stage_ = STAGE_NONE;
  zm::PatchInfo* info_;
  zm::PatchInfo::VolumePtr currentVolume_;
  std::int32_t attempts_ = 0;
  std::uint32_t filesPerPass_ = kDefaultFilesPerPass;
  std::list<zm::PatchInfo::ArchivePtr> pass_;
  std::int32_t transport_ = DOWNLOAD_TYPE_COMBINED;
  bool stageEntered_ = false;
  // The file names of the answer were found unsafe at the start.
  bool namesRefused_ = false;
  DataRequestPtr torrentFileRequest_;
  FileRequestPtr volumeRequest_;
  std::unique_ptr<ActionTorrents> torrents_;
  ProgressTracker progress_;
  std::vector<stats::PatchDownloadInfo> patchResults_;
};
