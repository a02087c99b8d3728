#pragma once
// The BitTorrent transport of the patch download: every volume of the pass
// whose .torrent file is in place (state VFS_TORRENT) is downloaded through
// a torrent action of its own, which lives from the first poll to the end
// of the stage. A volume whose torrent cannot be made, fails, or is not
// complete when the torrent action ends goes to HTTP, unless the transport
// is BitTorrent only or the disk is full; then the stage fails, reported.
// The answer's torrent table maps each running torrent to its volume. A
// volume of the same content as another's is copied from that one.

#include <cstdint>
#include <memory>

#include "Base/Errors/Alert.h"
#include "Base/Text/String.h"
#include "Content/PatchInfo.h"
#include "Update/Actions/Download/DownloadTransportContext.h"
#include "Update/Actions/Download/SameContentVolumes.h"
#include "Update/Actions/Transfer/ActionTorrents.h"

class ptp_complete_alert;

class PatchTorrentDownload {
 public:
  // Seconds the bar counts while nothing has arrived from the swarm.
  static constexpr std::int64_t kTimerLimitSeconds = 9999;

  // name: the torrent action's, the download's own; transport: the
  // download's, read when it started.
  PatchTorrentDownload(zm::String name, std::int32_t transport, DownloadTransportContext context);

  // One poll of the stage: false when it failed; done set once it ended.
  bool Download(bool& done);

 private:
  using Volume = zm::PatchInfo::ArchiveVolumeFile;

  bool pvt_CreateTorrents();
  // False when the stage is to end at once.
  bool pvt_HandleTorrentAlert(const zm::Alert& alert, bool& diskFull);
  bool pvt_OnVolumeComplete(std::int32_t id, const zm::PatchInfo::VolumePtr& volume,
                            const ptp_complete_alert& complete, bool& diskFull);
  // Copies the complete volume onto the volumes of the same content.
  bool pvt_CopyToSameContent(std::int32_t id, const Volume& complete, bool& diskFull);
  // The volume goes to HTTP; false (the stage ends) when only BitTorrent is
  // allowed or the disk is full.
  bool pvt_FailTorrentVolume(std::int32_t id, zm::PatchInfo::VolumePtr volume, const zm::String& message,
                             bool diskFull);
  bool pvt_FailVolume(const zm::PatchInfo::VolumePtr& volume, const zm::String& message, bool diskFull);
  void pvt_ReportProgress(bool finished);
  void pvt_End();

  const zm::String name_;
  const std::int32_t transport_;
  DownloadTransportContext context_;
  std::unique_ptr<ActionTorrents> torrents_;
  SameContentVolumes sameContent_;
  // Of the volumes copied from another.
  std::uint64_t copiedBytes_ = 0;
};
