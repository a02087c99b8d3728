/*
 * Remembers the patch folder and loads the service file from it.
 */
#include "Update/Actions/Install/Steps/PatchEntry.h"

bool PatchEntry::LoadServiceFile(const zm::String& patchFolder) {
  folder = patchFolder;
  serviceFile.SetRoot(patchFolder);
  return serviceFile.Load();
}
