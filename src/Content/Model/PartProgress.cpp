/*
 * Resets, queries and compares the progress record of a chain's parts.
 */
#include "Content/Model/PartProgress.h"

#include <tuple>

namespace zm::content {

void PartProgress::Reset() {
  current_part_index_ = 0;
  force_completed_ = false;
  completed_parts_.clear();
}

bool PartProgress::IsPartCompleted(const String& part) const {
  // Looking up with find adds no entry, which matters because equality compares the whole map: a
  // stored false differs from a missing part.
  const auto found = completed_parts_.find(part);
  return found != completed_parts_.end() && found->second;
}

bool PartProgress::operator==(const PartProgress& other) const {
  return std::tie(current_part_index_, force_completed_, completed_parts_) ==
         std::tie(other.current_part_index_, other.force_completed_, other.completed_parts_);
}

}  // namespace zm::content
