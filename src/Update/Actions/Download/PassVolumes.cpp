/*
 * Walks the archives of the pass in order, so repeated calls give the same volume until its state
 * or flag changes.
 */
#include "Update/Actions/Download/PassVolumes.h"

zm::PatchInfo::VolumePtr PassVolumes::FindNext(zm::PatchInfo::ArchiveVolumeFile::VOLUME_FILE_STATE state) const {
  for (const zm::PatchInfo::ArchivePtr& archive : pass) {
    for (const zm::PatchInfo::VolumePtr& volume : archive->GetVolumesInState(state)) {
      if (!volume->downloaded) return volume;
    }
  }
  return nullptr;
}
