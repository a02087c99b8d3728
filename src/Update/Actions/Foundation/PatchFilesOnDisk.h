#pragma once
// What of an answer's patch files already lies in the update folder.

#include <cstdint>
#include <optional>

#include "Content/PatchInfo.h"

// For every volume: the bytes of its file in the update folder; a file of
// exactly the declared size makes the volume downloaded with nothing left to
// fetch. A folder, a link or a longer file counts as 0 bytes.
void ScanDownloadedPatchFiles(zm::PatchInfo& info);

// An earlier download of these files was started and not finished: some
// volume is complete or has a shorter ".download" file, but not all are
// complete.
bool IsInterruptedDownload(const zm::PatchInfo& info);

// The size of the regular file of that name in the update folder, reached
// without a link; none when there is none.
std::optional<std::uint64_t> GetUpdateFolderFileSize(const zm::String& name);
