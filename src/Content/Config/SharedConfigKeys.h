#pragma once
// Keys of the configuration file that the launcher and the tray updater read
// alike: one rule per key, whichever program reads it. root is the document
// node; path names the file in warnings and log lines.

#include "Base/Text/String.h"
#include "Base/Xml/XmlDocument.h"
#include "Content/Config/LauncherInfo.h"

namespace zm::utils {

// A list in the configuration is split at any of these.
inline constexpr wchar_t kConfigListSeparators[] = L" \\/|.:,;";

// The defaults of the shared keys (and the update protocol version). Fields
// that start empty, the speed limit, the options and the present keys stay.
void SetSharedConfigDefaults(LauncherInfo::Data& data);

// Every shared key in the file's order; a key that is missing, of the wrong
// type or out of its range keeps the field. Both programs' readers call it.
void ReadSharedConfigKeys(const xml::Node& root, const String& path, LauncherInfo::Data& data);

// The first group of them: transport, concurrency (max_concurrency sets both
// drives, then each drive's own key), seeding, ports, the speed limit (then
// its log line), window scaling, connections, the automatic update type and
// its display. Text that is no integer is logged. window_scaling is the
// exception: out of 0..5 or no integer it becomes 1 (100%).
void ReadTransferAndDisplayKeys(const xml::Node& root, const String& path, LauncherInfo::Data& data);

}  // namespace zm::utils
