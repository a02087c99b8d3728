#pragma once
// Names of the integrity options of a part ("integrity_<part>" asks for a
// check, "integrity_<part>_started" marks one under way), and the names that
// older configurations, command lines and updater plug-ins still use.

#include <set>
#include <vector>

#include "Base/Text/String.h"

namespace zm::utils {

String MakeIntegrityOption(const String& part);
String MakeIntegrityStartedOption(const String& part);
// "subchain_<chain>_<part>", the key of a part entry of the content list.
String MakeSubchainKey(const String& chain, const String& part);

// The pieces between "_"; true for exactly "integrity" and a part name (after
// the legacy names are mapped).
bool ParseIntegrityOption(const String& option, std::vector<String>& pieces);
// True for exactly "integrity", a part name and "started".
bool ParseIntegrityStartedOption(const String& option, std::vector<String>& pieces);
bool IsIntegrityOption(const String& option);
bool IsIntegrityStartedOption(const String& option);

// {"client"} -> {"f0"}; {"client", "hdcontent"} -> {"sd1", "hd1"}.
void MapLegacySupportedChains(std::set<String>& names);
// "content", "client" -> "sd1"; "hdcontent" -> "hd1".
void MapLegacyContentName(String& name);
// The old default/additional client options -> integrity of "client" / "hdcontent".
void MapLegacyIntegrityOption(String& option);

}  // namespace zm::utils
