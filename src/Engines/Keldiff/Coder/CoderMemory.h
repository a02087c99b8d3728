#pragma once
// The memory of one coder stream. Its large buffers (the decode's target
// window, tens of MB) are mapped on their own and asked to be backed by huge
// pages: a fresh process, as the launcher is at each update, otherwise
// faults them in 4 KiB at a time, which costs more than the decode itself
// on a machine whose page faults are dear. Small blocks come from malloc.

#include <cstddef>
#include <map>

namespace keldiff::detail {

class CoderMemory {
 public:
  CoderMemory() = default;
  ~CoderMemory();
  CoderMemory(const CoderMemory&) = delete;
  CoderMemory& operator=(const CoderMemory&) = delete;

  // items * size bytes; null when there is no memory for them.
  void* Allocate(std::size_t items, std::size_t size);
  void Release(void* address);

  // A large block starts on this boundary.
  static constexpr std::size_t kHugePage = 2u << 20;
  // From this size on a block is a mapping of its own.
  static constexpr std::size_t kLargeBlock = kHugePage;

 private:
  struct Mapping {
    void* base;
    std::size_t length;
  };
  void* pvt_MapLarge(std::size_t bytes);

  // Large blocks by the address handed out.
  std::map<void*, Mapping> large_;
};

}  // namespace keldiff::detail
