#pragma once
// The state of one extraction run, shared by the extractor that owns it and
// the workers that extract: which items to write, the byte counts, the
// finished items, and the cancel flag. Every operation is atomic.

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "Engines/Archive/ExtractItemInfo.h"

namespace zm::archive {

class ArchiveProcessingInfo {
 public:
  ArchiveProcessingInfo() = default;
  // Selected item indices in ascending order.
  ArchiveProcessingInfo(std::vector<std::uint32_t> selectedItems, bool solid);

  std::vector<std::uint32_t> GetSelectedItems() const;
  bool IsSolid() const;

  void SetTotal(std::uint64_t bytes);
  std::uint64_t GetTotal() const;
  void SetPresent(std::uint64_t bytes);
  std::uint64_t GetPresent() const;
  std::uint64_t GetExtracted() const;

  // Progress the engine will report a second time (items queued again).
  void AddDiscount(std::uint64_t bytes);
  // Consumes the discount first, then counts as extracted.
  void AddProgress(std::uint64_t bytes);

  void PushResult(const EXTRACT_ITEM_INFO& item);
  // The finished items, which stay.
  void CopyResults(std::deque<EXTRACT_ITEM_INFO>& out) const;
  // The finished items, which go; true when there was at least one.
  bool TakeResults(std::deque<EXTRACT_ITEM_INFO>& out);

  bool IsCancelled() const;
  void Cancel();

 private:
  mutable std::mutex lock_;
  std::vector<std::uint32_t> selectedItems_;
  std::uint64_t total_ = 0;
  std::uint64_t extracted_ = 0;
  std::uint64_t present_ = 0;
  std::uint64_t discount_ = 0;
  std::deque<EXTRACT_ITEM_INFO> results_;
  bool solid_ = false;
  bool cancelled_ = false;
};

}  // namespace zm::archive
