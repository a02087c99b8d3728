/*
 * Chooses the part whose integrity check goes before an update and remembers which checks have to
 * wait. CollectPart proposes a part, SwitchTo makes it current, and OnChecked takes the result,
 * which feeds back into the next CollectPart through the deferral map.
 */
#include "Update/Activities/Integrity/IntegrityBeforeUpdate.h"

#include "Base/Log/Log.h"
#include "Content/Config/ContentQueries.h"
#include "Content/Config/LauncherInfo.h"

using zm::String;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

void IntegrityBeforeUpdate::OnChecked(const String& part, bool listObtained) {
  const bool requested = zm::utils::IsIntegrityRequestedForPart(part);
  bool completed;
  String version;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    completed = config->GetContent().IsPartCompleted(part);
    version = config->GetPartVersion(part);
  }
  // This case is logged and changes nothing; the deferral below depends on the list alone.
  if (completed && requested) {
    WriteLog(LOG_WARNING,
             String::Format(L"Integrity failed for latest part \"%s\", however error is treated as non critical.", part));
  }
  if (!listObtained && requested) {
    // The version at this moment is the key to the deferral; a later deferral of the same part
    // overwrites it.
    deferrals_[part] = version;
    WriteLog(LOG_INFO, String::Format(L"Part \"%s\" is not latest version. Update process resumed...", part));
  }
}

bool IntegrityBeforeUpdate::IsDeferred(const String& part) const {
  const auto found = deferrals_.find(part);
  if (found == deferrals_.end()) return false;
  auto config = zm::utils::LauncherInfoSingle::Instance();
  // A part deferred at "1.2" waits while its version reads "1.2"; once "1.3" is recorded the entry
  // no longer matches and the check may run again.
  return found->second == config->GetPartVersion(part);
}

std::optional<String> IntegrityBeforeUpdate::CollectPart(const String& target) const {
  if (zm::utils::IsSystemPart(target)) return std::nullopt;
  zm::Content::Names parts;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    parts = config->GetContent().GetPartNames();
  }
  for (const String& part : parts) {
    if (!zm::utils::IsIntegrityRequestedForPart(part)) continue;
    bool completed;
    {
      auto config = zm::utils::LauncherInfoSingle::Instance();
      completed = config->GetContent().IsPartCompleted(part);
    }
    // A completed part with a requested check is returned without asking for a deferral. An
    // uncompleted one must have its check started and not be deferred.
    if (completed) return part;
    if (zm::utils::IsIntegrityStartedForPart(part) && !IsDeferred(part)) return part;
  }
  return std::nullopt;
}

void IntegrityBeforeUpdate::SwitchTo(const String& part) {
  if (zm::utils::IsIntegrityStartedForPart(part)) {
    WriteLog(LOG_INFO, String::Format(
                           L"Found that integrity for part \"%s\" has started attribute. Completing integrity process...",
                           part));
  } else {
    WriteLog(LOG_INFO, String::Format(L"Part \"%s\" needs integrity. Switching to integrity state...", part));
  }
  auto config = zm::utils::LauncherInfoSingle::Instance();
  config->GetContent().SetCurrentPart(part);
}
