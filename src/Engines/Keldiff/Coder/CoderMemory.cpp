/*
 * Serves small blocks from malloc and large ones from mappings aligned to huge pages. The large_
 * map records each mapping, and by it Release tells which way a block must go back.
 */
#include "Engines/Keldiff/Coder/CoderMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace keldiff::detail {

namespace {

// 5 MiB with a unit of 2 MiB becomes 6 MiB; an exact multiple stays as it is.
std::size_t RoundUp(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

}  // namespace

CoderMemory::~CoderMemory() {
  // Covers only large blocks; those from malloc must be given back through Release.
  for (const auto& entry : large_) ::munmap(entry.second.base, entry.second.length);
}

void* CoderMemory::Allocate(std::size_t items, std::size_t size) {
  // Dividing avoids the overflow that items * size could hit; a size of 0 is let through first, as
  // it cannot divide.
  if (size != 0 && items > std::numeric_limits<std::size_t>::max() / size) return nullptr;
  const std::size_t bytes = items * size;
  if (bytes < kLargeBlock) return std::malloc(bytes);
  return pvt_MapLarge(bytes);
}

void CoderMemory::Release(void* address) {
  if (!address) return;
  const auto found = large_.find(address);
  if (found == large_.end()) {
    std::free(address);
    return;
  }
  ::munmap(found->second.base, found->second.length);
  large_.erase(found);
}

void* CoderMemory::pvt_MapLarge(std::size_t bytes) {
  // For 5 MiB the length is 6 MiB and the mapping 8 MiB. If the base lies 1 MiB past a boundary,
  // the block starts 1 MiB in and ends at 7 MiB.
  const std::size_t length = RoundUp(bytes, kHugePage);
  // One huge page more, to start the block on a huge-page boundary.
  const std::size_t mapped = length + kHugePage;
  void* base = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(base);
  auto* block = reinterpret_cast<void*>(RoundUp(start, kHugePage));
  // Only advice: without huge pages the block works as any other.
  ::madvise(block, length, MADV_HUGEPAGE);
  // munmap needs the original base and full length, which the block's address alone does not tell.
  large_.emplace(block, Mapping{base, mapped});
  return block;
}

}  // namespace keldiff::detail
