#pragma once
// The tray updater's reading of the launcher's configuration file. It knows
// a subset of the launcher's keys and reads them by the launcher's rules
// (SharedConfigKeys) into the same record (LauncherInfoSingle), but it never
// writes the file, and a file that is no XML document ends the instance: the
// exception is meant to reach the crash handler.

#include "Base/Text/String.h"
#include "Content/Config/LauncherInfo.h"

namespace zm::utils {

// The defaults of the keys the tray updater knows. Fields that start empty,
// the speed limit, the update-mode flags and the present keys stay as they are.
void SetTrayConfigDefaults(LauncherInfo& config);

// Applies every known key of the document in the file's order, each by the
// rule the launcher reads it with; a key that is missing, of the wrong type or
// out of its range keeps the field. Not a document: logs "Configuration file
// is not a valid xml document: <path>" and raises UsrException "Inner
// error!". path serves messages only.
bool LoadTrayConfigFromData(LauncherInfo& config, const String& path, const String& text);

// Start-up's sequence on the process-wide record: defaults, then the file
// read under the configuration lock, then its keys. False with the reader's
// reason when the file cannot be read; raises like LoadTrayConfigFromData.
bool LoadTrayConfiguration(const String& path, String* error = nullptr);

}  // namespace zm::utils
