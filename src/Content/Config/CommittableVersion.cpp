/*
 * Accepts a non-empty version made only of ASCII digits and dots, such as 1.2.3.
 */
#include "Content/Config/CommittableVersion.h"

namespace zm::utils {

bool IsCommittableVersion(const String& version) {
  if (version.empty()) return false;
  for (const wchar_t unit : version) {
    if ((unit < L'0' || unit > L'9') && unit != L'.') return false;
  }
  return true;
}

}  // namespace zm::utils
