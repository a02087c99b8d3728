#pragma once
// Bounds what a source mapped whole keeps resident: the coder touches it a
// block at a time, so only the stretches it used last stay in the
// process's memory and the others are given back (they stay in the page
// cache and map in again if a later block needs them). A stretch maps in
// whole, in one call, when it is first used: page by page, each fault
// costs more than the bytes it brings on a machine whose faults are dear.
// Pointers into the mapping stay valid throughout.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace keldiff::detail {

class ResidentWindow {
 public:
  // map: a read-only file mapping of size bytes; stretch: the unit given
  // back (a multiple of the page size); stretches: how many stay resident.
  ResidentWindow(const std::uint8_t* map, std::uint64_t size, std::uint64_t stretch, std::size_t stretches);

  // The coder uses size bytes from offset.
  void Use(std::uint64_t offset, std::uint64_t size);

  // What a decode gives back at a time.
  static constexpr std::uint64_t kStretch = 8u << 20;

 private:
  void pvt_Release(std::uint64_t index);

  const std::uint8_t* map_;
  std::uint64_t size_;
  std::uint64_t stretch_;
  std::size_t stretches_;
  std::vector<std::uint64_t> recent_;  // stretch indexes, most recent first
};

}  // namespace keldiff::detail
