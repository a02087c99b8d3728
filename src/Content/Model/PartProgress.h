#pragma once
// How far the update of the selected chain has come: the part being worked
// on, the parts completed and whether the chain counts as complete anyway.

#include <map>

#include "Base/Text/String.h"

namespace zm::content {

class PartProgress {
 public:
  using CompletedParts = std::map<String, bool>;

  // The first part, nothing completed, nothing forced.
  void Reset();

  int GetCurrentPartIndex() const { return current_part_index_; }
  void SetCurrentPartIndex(int index) { current_part_index_ = index; }
  bool IsPartCompleted(const String& part) const;
  void SetPartCompleted(const String& part, bool completed) { completed_parts_[part] = completed; }
  const CompletedParts& GetCompletedParts() const { return completed_parts_; }
  void SetCompletedParts(const CompletedParts& parts) { completed_parts_ = parts; }
  bool IsForceCompleted() const { return force_completed_; }
  void SetForceCompleted(bool value) { force_completed_ = value; }

  bool operator==(const PartProgress& other) const;

 private:
  int current_part_index_ = -1;
  bool force_completed_ = false;
  CompletedParts completed_parts_;
};

}  // namespace zm::content
