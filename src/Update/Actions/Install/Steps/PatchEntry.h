#pragma once
// One unpacked patch folder of an installation: its service file, read when
// the patch is added, and what the scan found in it, in the order the
// bin-diff step takes it, weighed in progress units.

#include <cstdint>
#include <map>

#include "Base/Files/ServiceXml.h"
#include "Base/Text/String.h"
#include "Update/Actions/Install/Progress/InstallProgress.h"

// One scanned path of a patch folder.
struct PatchFile {
  zm::String root;  // the patch folder, with its trailing separator
  bool isDiff = false;
  std::int32_t weight = InstallProgress::kFileUnits;
};

struct PatchEntry {
  // Full paths in plain UTF-16 code-unit order: a folder comes before
  // everything below it.
  std::map<zm::String, PatchFile> files;
  zm::ServiceXml serviceFile;
  std::int32_t updaterUnits = 0;
  std::int32_t diffUnits = 0;
  zm::String folder;  // with its trailing separator

  bool LoadServiceFile(const zm::String& patchFolder);
  const zm::String& GetFolder() const { return folder; }
  // The units of the whole patch: its paths, plug-ins and deletions.
  std::int32_t GetTotalUnits() const { return diffUnits + updaterUnits + serviceFile.GetFilesToDeleteCount(); }
};
