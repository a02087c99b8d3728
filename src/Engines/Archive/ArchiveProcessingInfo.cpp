/*
 * Guards one run's byte counters, results and cancel flag with a single mutex. Each call locks for
 * itself, so values read by two calls may belong to different moments. Workers feed progress and
 * finished items in, while the owner reads totals, collects results and cancels. Cancelling only
 * raises a flag that the running code has to poll, and nothing here lowers it again.
 */
#include "Engines/Archive/ArchiveProcessingInfo.h"

#include <utility>

namespace zm::archive {

using Guard = std::lock_guard<std::mutex>;

ArchiveProcessingInfo::ArchiveProcessingInfo(std::vector<std::uint32_t> selectedItems, bool solid)
    : selectedItems_(std::move(selectedItems)), solid_(solid) {}

std::vector<std::uint32_t> ArchiveProcessingInfo::GetSelectedItems() const {
  Guard guard(lock_);
  return selectedItems_;
}

bool ArchiveProcessingInfo::IsSolid() const {
  Guard guard(lock_);
  return solid_;
}

void ArchiveProcessingInfo::SetTotal(std::uint64_t bytes) {
  Guard guard(lock_);
  total_ = bytes;
}

std::uint64_t ArchiveProcessingInfo::GetTotal() const {
  Guard guard(lock_);
  return total_;
}

void ArchiveProcessingInfo::SetPresent(std::uint64_t bytes) {
  Guard guard(lock_);
  present_ = bytes;
}

std::uint64_t ArchiveProcessingInfo::GetPresent() const {
  Guard guard(lock_);
  return present_;
}

std::uint64_t ArchiveProcessingInfo::GetExtracted() const {
  Guard guard(lock_);
  return extracted_;
}

void ArchiveProcessingInfo::AddDiscount(std::uint64_t bytes) {
  Guard guard(lock_);
  discount_ += bytes;
}

void ArchiveProcessingInfo::AddProgress(std::uint64_t bytes) {
  // With a discount of 100, progress of 30 leaves 70 and counts nothing; a further 90 uses up the
  // 70 and adds 20 to the extracted bytes.
  Guard guard(lock_);
  if (bytes < discount_) {
    discount_ -= bytes;
  } else {
    extracted_ += bytes - discount_;
    discount_ = 0;
  }
}

void ArchiveProcessingInfo::PushResult(const EXTRACT_ITEM_INFO& item) {
  Guard guard(lock_);
  results_.push_back(item);
}

void ArchiveProcessingInfo::CopyResults(std::deque<EXTRACT_ITEM_INFO>& out) const {
  Guard guard(lock_);
  out = results_;
}

bool ArchiveProcessingInfo::TakeResults(std::deque<EXTRACT_ITEM_INFO>& out) {
  Guard guard(lock_);
  out = std::move(results_);
  // A moved-from deque has unspecified contents, so it is cleared to make sure no item is handed
  // out twice.
  results_.clear();
  return !out.empty();
}

bool ArchiveProcessingInfo::IsCancelled() const {
  Guard guard(lock_);
  return cancelled_;
}

void ArchiveProcessingInfo::Cancel() {
  Guard guard(lock_);
  cancelled_ = true;
}

}  // namespace zm::archive
