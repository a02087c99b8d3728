#pragma once
// The volumes one pass of the patch download fetches: the archives of the
// pass, within the whole answer that the progress counts and whose torrent
// table the BitTorrent transport keeps.

#include <list>

#include "Content/PatchInfo.h"

struct PassVolumes {
  zm::PatchInfo& info;
  const std::list<zm::PatchInfo::ArchivePtr>& pass;

  // The first volume of the pass in that state that is not downloaded yet,
  // archives and volumes in order; empty when there is none.
  zm::PatchInfo::VolumePtr FindNext(zm::PatchInfo::ArchiveVolumeFile::VOLUME_FILE_STATE state) const;
};
