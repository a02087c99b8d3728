#include "Engines/Keldiff/Coder/ResidentWindow.h"

#include <sys/mman.h>

#include <algorithm>

namespace keldiff::detail {

ResidentWindow::ResidentWindow(const std::uint8_t* map, std::uint64_t size, std::uint64_t stretch,
                               std::size_t stretches)
    : map_(map), size_(size), stretch_(stretch), stretches_(std::max<std::size_t>(stretches, 1)) {}

void ResidentWindow::Use(std::uint64_t offset, std::uint64_t size) {
  if (size == 0 || offset >= size_) return;
  const std::uint64_t first = offset / stretch_;
  const std::uint64_t last = (std::min(offset + size, size_) - 1) / stretch_;
  for (std::uint64_t index = last + 1; index-- > first;) {
    const auto found = std::find(recent_.begin(), recent_.end(), index);
    if (found != recent_.end()) {
      recent_.erase(found);
    } else {
      // Only advice: a kernel without it faults the pages in as they are read.
      const std::uint64_t start = index * stretch_;
      ::madvise(const_cast<std::uint8_t*>(map_ + start), std::min(stretch_, size_ - start), MADV_POPULATE_READ);
    }
    recent_.insert(recent_.begin(), index);
  }
  // A block larger than the window keeps all it spans.
  const std::size_t keep = std::max<std::size_t>(stretches_, static_cast<std::size_t>(last - first + 1));
  while (recent_.size() > keep) {
    pvt_Release(recent_.back());
    recent_.pop_back();
  }
}

void ResidentWindow::pvt_Release(std::uint64_t index) {
  const std::uint64_t start = index * stretch_;
  const std::uint64_t length = std::min(stretch_, size_ - start);
  // A file mapping that was never written: its pages come back from the file.
  ::madvise(const_cast<std::uint8_t*>(map_ + start), length, MADV_DONTNEED);
}

}  // namespace keldiff::detail
