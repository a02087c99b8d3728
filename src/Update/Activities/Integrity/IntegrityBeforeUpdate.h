#pragma once
// Which part an update checks for integrity before it updates, and which
// checks wait: a part whose check could not obtain its list is not checked
// again while its installed version stays the same.

#include <map>
#include <optional>

#include "Base/Text/String.h"

class IntegrityBeforeUpdate {
 public:
  // Forgets the deferred checks (at every start).
  void Clear() { deferrals_.clear(); }
  // After the part's check is done; listObtained: the check had its list.
  void OnChecked(const zm::String& part, bool listObtained);
  bool IsDeferred(const zm::String& part) const;
  // The first part of the chain to check before updating the service's
  // target; none when the target is the system part.
  std::optional<zm::String> CollectPart(const zm::String& target) const;
  // Logs the switch to the part's check and makes it the current part.
  static void SwitchTo(const zm::String& part);

 private:
  // Part name to its installed version when its check was deferred.
  std::map<zm::String, zm::String> deferrals_;
};
