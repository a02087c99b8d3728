/*
 * Counts a part's completions and gives a reason to stop; with a limit of 3, the fourth is too
 * many.
 */
#include "Update/Activities/Records/PartRounds.h"

const wchar_t* PartRounds::CountStuck(const zm::String& part, const zm::String& versionTo,
                                      const zm::String& installedVersion) {
  const int rounds = ++rounds_[part];
  if (versionTo.empty() || versionTo == installedVersion) return L"version_to";
  return rounds > maxRounds_ ? L"too many rounds" : nullptr;
}
