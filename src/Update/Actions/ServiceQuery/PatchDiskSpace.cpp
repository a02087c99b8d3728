/*
 * Adds up the bytes still to fetch over the archives not yet downloaded and compares the sum with
 * the free space at the patch folder. What already lies on disk is subtracted for each archive, so
 * a resumed download needs room only for its rest.
 */
#include "Update/Actions/ServiceQuery/PatchDiskSpace.h"

#include <algorithm>

#include "Base/Files/FileInfo.h"
#include "Base/Log/Log.h"
#include "Content/Config/ContentQueries.h"
#include "Content/ContentTexts.h"
#include "Content/PatchFolder.h"
#include "Update/Actions/Foundation/FreeSpace.h"
#include "Update/Actions/Foundation/PatchFilesOnDisk.h"
#include "Update/Actions/ServiceQuery/UpdateInfoStatistics.h"

using zm::String;

namespace {

// Bytes of the archive already on disk: what each volume has, never more
// than its size; a volume fetched by BitTorrent counts its partial file.
std::uint64_t BytesOnDisk(const zm::PatchInfo::PatchArchive& archive) {
  std::uint64_t total = 0;
  for (const zm::PatchInfo::VolumePtr& volume : archive.GetVolumes()) {
    std::uint64_t present = volume->bytesOnDisk;
    if (volume->state == zm::PatchInfo::ArchiveVolumeFile::VFS_GET_TORRENT) {
      // Without a partial file the count stays at bytesOnDisk.
      if (const auto partial = GetUpdateFolderFileSize(volume->fileName + L".download")) present = *partial;
    }
    total += std::min(volume->size, present);
  }
  return total;
}

}  // namespace

std::optional<UpdateInfoError> CheckPatchDiskSpace(const zm::PatchInfo& info) {
  const String folder = GetPatchFolder();
  const std::optional<std::uint64_t> available = QueryFreeSpace(folder);
  // Unknown free space does not stop the update.
  if (!available) return std::nullopt;
  std::uint64_t needed = 0;
  for (const zm::PatchInfo::ArchivePtr& archive : info.GetArchives()) {
    if (archive->IsDownloaded()) continue;
    const std::uint64_t total = archive->GetTotalSize();
    const std::uint64_t present = BytesOnDisk(*archive);
    // With 500 bytes in total and 200 present this adds 300; the comparison keeps the unsigned
    // subtraction from wrapping when present is larger.
    needed += total > present ? total - present : 0;
  }
  // Exactly enough space passes.
  if (*available >= needed) return std::nullopt;

  const String drive = zm::utils::GetPathDriveRoot(folder);
  UpdateInfoError error(FormatDiskFullText(drive, needed), String(zm::utils::GetUpdateTargetPartText(info.target)),
                        false);
  zm::utils::WriteLog(zm::utils::LOG_ERROR, String::Format(L"Not enough space on disk \"%s\".", drive));
  UpdateInfoStatistics::Get().MarkInterrupted();
  return error;
}
