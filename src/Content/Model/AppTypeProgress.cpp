/*
 * Derives application types from how far the selected chain has come. Parts count in chain order:
 * the first one that is incomplete or awaits an integrity check ends the run, whatever follows it.
 * FindJustifiedPart goes by installed versions instead of recorded progress. The object keeps
 * references and a pointer, so the selection, progress and environment must outlive it.
 */
#include "Content/Model/AppTypeProgress.h"

namespace zm::content {

bool AppTypeProgress::IsIntegrityRequested(const String& part) const {
  return environment_ && environment_->IsIntegrityRequestedForPart(part);
}

String AppTypeProgress::FindPartByAppType(const String& appType) const {
  for (const String& part : selection_.GetPartNames()) {
    if (selection_.GetPartInfo(part).GetEffectiveAppType() == appType) return part;
  }
  return String();
}

bool AppTypeProgress::IsPartReady(const String& part) const {
  const int index = selection_.GetPartIndex(part);
  if (index < 0) return false;
  // The part itself is included: for index 2 the parts 0, 1 and 2 must pass.
  for (int i = 0; i <= index; ++i) {
    const String name = selection_.GetPartName(i);
    if (!progress_.IsPartCompleted(name) || IsIntegrityRequested(name)) return false;
  }
  return true;
}

bool AppTypeProgress::IsChainCompleted() const {
  const Names& parts = selection_.GetPartNames();
  // A chain without parts is not complete; otherwise the last part's readiness covers those before
  // it.
  return !parts.empty() && IsPartReady(parts.back());
}

String AppTypeProgress::GetLastAppTypePart() const {
  String last;
  for (const String& part : selection_.GetPartNames()) {
    if (!progress_.IsPartCompleted(part) || IsIntegrityRequested(part)) break;
    // A completed part without a type does not end the run; it leaves the last type standing.
    if (selection_.GetPartInfo(part).HasAppType()) last = part;
  }
  return last;
}

String AppTypeProgress::GetAppTypeToSave(const String& initialType) const {
  // Without such a part the name is empty, GetPartInfo returns a default PartInfo, and the initial
  // type is used.
  const String type = selection_.GetPartInfo(GetLastAppTypePart()).GetEffectiveAppType();
  return type.empty() ? initialType : type;
}

int AppTypeProgress::FindJustifiedPart(const String& activeType) const {
  int last = -1;
  // Searched from the end, as several parts may give the same type and the furthest one sets the
  // limit.
  for (int i = selection_.GetPartCount() - 1; i >= 0; --i) {
    const PartInfo info = selection_.GetPartInfo(selection_.GetPartName(i));
    if (info.HasAppType() && info.GetEffectiveAppType() == activeType) {
      last = i;
      break;
    }
  }
  int justified = -1;
  // With types at parts 0 and 2, the active type at 2 and part 1 of unknown version, the result is
  // 0. If the first search found nothing, last is -1 and the loop does not run.
  for (int i = 0; i <= last; ++i) {
    const String part = selection_.GetPartName(i);
    if (IsIntegrityRequested(part) || !environment_ || environment_->GetPartVersion(part) == L"unknown") break;
    if (selection_.GetPartInfo(part).HasAppType()) justified = i;
  }
  return justified;
}

}  // namespace zm::content
