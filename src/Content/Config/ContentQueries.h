#pragma once
// The questions the rest of the launcher asks the content model about the
// selected chain's parts. Each takes the configuration's lock for its answer.

#include <vector>

#include "Base/Text/String.h"

namespace zm::utils {

// The part the content model is at now.
String GetCurrentPartName();
// A part of the selected chain.
bool IsChainPart(const String& part);
bool IsSystemPart(const String& part);
bool PartHasLang(const String& part);
bool IsStatsPart(const String& part);
bool PartSupportsIntegrity(const String& part);
bool IsIntegrityStartedForPart(const String& part);
// An integrity check was asked for, or one was started and not finished.
bool IsIntegrityRequestedForPart(const String& part);
// In the selected chain, and this part and all before it completed without
// a pending integrity check.
bool IsPartReady(const String& part);
// <update data folder>/<part>[_<language>]/
String GetPartWorkFolder(const String& part);
int CountAppTypeParts();
bool HasIntegrityParts();
// Integrity parts exist and the configuration shows the recovery entry.
bool IsRecoveryAvailable();
std::vector<String> GetLangDependentParts();
std::vector<String> GetAvailableChainNames();
// A chain leading to "sd" is "content", to "hd" is "hdcontent".
void MapChainToLegacyContent(String& chain);
bool IsActiveTypeAheadOfPart(const String& part);

// The target of the pending preferred chain, else of the selected chain.
String GetPreferredTarget();
// The chain's target is the application type the installation would save.
bool IsChainTargetReached(const String& chain);

// Checks of integrity option names against the declared (and, with
// checkAvailable, the available) parts; the error says why not.
bool ValidateIntegrityOption(const String& option, String& error, bool checkAvailable);
bool ValidateIntegrityStartedOption(const String& option, String& error, bool checkAvailable);

}  // namespace zm::utils
