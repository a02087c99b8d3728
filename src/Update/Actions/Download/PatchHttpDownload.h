#pragma once
// The HTTP transport of the patch download: one file at a time from a
// volume's numbered sources, in two stages over the volumes of a pass. The
// torrent-file stage fetches the .torrent file of every volume that waits
// for one (state VFS_GET_TORRENT) and readies the volume for BitTorrent;
// a volume whose .torrent file cannot be had goes to HTTP, or, with
// BitTorrent only, the stage fails. The volume stage downloads every volume
// left to HTTP (state VFS_HTTP) into its file, resuming a partial one.
//
// Each call is a poll: it starts a request when none runs, checks the
// running one and handles its end. A stage that fails has reported it.
// Dropping the object drops the running request, which ends its transfer.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Base/Http/HttpRequestDataHelper.h"
#include "Base/Http/HttpRequestFileHelper.h"
#include "Base/Text/String.h"
#include "Content/PatchInfo.h"
#include "Update/Actions/Download/DownloadTransportContext.h"

class PatchHttpDownload {
 public:
  // A .torrent file is small; an answer beyond this is refused.
  static constexpr std::size_t kMaxTorrentFileBytes = 32 * 1024 * 1024;

  // transport: the download's, read when it started.
  PatchHttpDownload(std::int32_t transport, DownloadTransportContext context);

  // False when the stage failed; done set once no volume of the pass waits
  // for its .torrent file.
  bool GetTorrentFiles(bool& done);
  // False when the stage failed; done set once no volume of the pass is
  // left to HTTP undownloaded.
  bool DownloadVolumes(bool& done);

 private:
  struct HelperReleaser {
    void operator()(zm::http::http_request_helper* helper) const;
  };
  using DataRequestPtr = std::unique_ptr<zm::http::http_request_data_helper, HelperReleaser>;
  using FileRequestPtr = std::unique_ptr<zm::http::http_request_file_helper, HelperReleaser>;
  using Volume = zm::PatchInfo::ArchiveVolumeFile;

  // Torrent-file stage.
  bool pvt_StartTorrentFileRequest(std::int32_t index);
  bool pvt_OnTorrentFileRequestEnded(std::int32_t index);
  bool pvt_WriteTorrentFile(const zm::String& name, const char* bytes, std::size_t count);

  // Volume stage.
  void pvt_StartVolumeRequest(const zm::String& url, std::int32_t index);
  bool pvt_OnVolumeRequestEnded(std::int32_t index, bool& diskFull);
  void pvt_ReportProgress(std::uint64_t fileSize);
  std::int32_t pvt_GetOverallPercent() const;

  const std::int32_t transport_;
  DownloadTransportContext context_;
  zm::PatchInfo::VolumePtr currentVolume_;
  // Failed requests for the current volume in this stage.
  std::int32_t attempts_ = 0;
  DataRequestPtr torrentFileRequest_;
  FileRequestPtr volumeRequest_;
};
