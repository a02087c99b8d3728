/*
 * Compares the volumes of a patch answer with the files in the update folder.
 * ScanDownloadedPatchFiles records what it finds in the volumes, and IsInterruptedDownload reads
 * their state, so the scan has to come first if finished files on disk are to count. Both look
 * files up through FindInUpdateFolder.
 */
#include "Update/Actions/Foundation/PatchFilesOnDisk.h"

#include <optional>

#include "Base/Errors/Exception.h"
#include "Base/Files/BeneathRoot.h"
#include "Content/PatchFolder.h"

namespace {

using Volume = zm::PatchInfo::ArchiveVolumeFile;

// The entry of that name in the update folder, never through a link; none
// when nothing (or nothing readable) is there.
std::optional<zm::utils::BeneathEntry> FindInUpdateFolder(const zm::String& name) {
  const std::optional<zm::String> folder = FindPatchFolder();
  if (!folder) return std::nullopt;
  try {
    zm::utils::BeneathEntry entry;
    if (zm::utils::QueryBeneath(*folder, name, &entry)) return entry;
  } catch (const zm::Exception&) {
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> GetUpdateFolderFileSize(const zm::String& name) {
  const auto entry = FindInUpdateFolder(name);
  if (!entry || entry->kind != zm::utils::BeneathKind::File) return std::nullopt;
  return static_cast<std::uint64_t>(entry->size);
}

void ScanDownloadedPatchFiles(zm::PatchInfo& info) {
  for (const zm::PatchInfo::ArchivePtr& archive : info.GetArchives()) {
    for (const zm::PatchInfo::VolumePtr& volume : archive->GetVolumes()) {
      const auto entry = FindInUpdateFolder(volume->fileName);
      // With no entry, the volume keeps the values it had; nothing is reset to 0.
      if (!entry) continue;
      const bool isFile = entry->kind == zm::utils::BeneathKind::File;
      const auto size = static_cast<std::uint64_t>(entry->size);
      // For a declared size of 100, a file of 60 bytes counts as 60, one of 100 as 100 and one of
      // 130 as 0.
      volume->bytesOnDisk = isFile && size <= volume->size ? size : 0;
      if (isFile && size == volume->size) {
        volume->downloaded = true;
        volume->state = Volume::VFS_COMPLETE;
      }
    }
  }
}

bool IsInterruptedDownload(const zm::PatchInfo& info) {
  std::size_t complete = 0;
  std::size_t total = 0;
  bool partial = false;
  for (const zm::PatchInfo::ArchivePtr& archive : info.GetArchives()) {
    for (const zm::PatchInfo::VolumePtr& volume : archive->GetVolumes()) {
      ++total;
      if (volume->state == Volume::VFS_COMPLETE) ++complete;
      // An empty ".download" file also counts as a started download, unless the volume's declared
      // size is 0.
      const auto partialSize = GetUpdateFolderFileSize(volume->fileName + L".download");
      if (partialSize && *partialSize < volume->size) partial = true;
    }
  }
  // Three of three volumes complete is finished, one of three is interrupted. With no volumes at
  // all, the last line gives false.
  if (total > 0 && complete == total) return false;
  return partial || complete > 0;
}
