#include "Base/Http/ReceiveBuffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "Base/Http/StreamingCopy.h"

namespace zm::http {
namespace {

// From this size on a body has a mapping of its own.
constexpr std::size_t kMappedFrom = std::size_t{2} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Where a body that announced no length starts.
constexpr std::size_t kFirstCapacity = std::size_t{16} << 10;
// From this size on a mapping's pages are faulted in ahead: below it
// starting the threads costs more than the faults they take over.
constexpr std::size_t kFaultAheadFrom = std::size_t{16} << 20;

std::size_t RoundUp(std::size_t size, std::size_t unit) { return (size + unit - 1) / unit * unit; }

}  // namespace

ReceiveBuffer::~ReceiveBuffer() { Clear(); }

ReceiveBuffer::ReceiveBuffer(ReceiveBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, false)),
      prefaulter_(std::move(other.prefaulter_)) {}

ReceiveBuffer& ReceiveBuffer::operator=(ReceiveBuffer&& other) noexcept {
  if (this != &other) {
    Clear();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, false);
    prefaulter_ = std::move(other.prefaulter_);
  }
  return *this;
}

void ReceiveBuffer::Clear() {
  if (prefaulter_) prefaulter_->Stop();
  if (mapped_) {
    ::munmap(data_, capacity_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
  mapped_ = false;
}

void ReceiveBuffer::Reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  if (capacity < kMappedFrom) {
    // Small bodies live on the heap like any other string.
    void* grown = std::realloc(data_, capacity);
    if (!grown) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
    return;
  }
  capacity = RoundUp(capacity, kHugePage);
  // No page of the old range may be faulted in while it moves.
  if (prefaulter_) prefaulter_->Stop();
  void* grown = MAP_FAILED;
  if (mapped_) {
    // The pages move with their mapping; no byte is copied.
    grown = ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
  } else {
    grown = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown != MAP_FAILED && size_ > 0) std::memcpy(grown, data_, size_);
  }
  if (grown == MAP_FAILED) {
    pvt_FaultAhead();
    throw std::bad_alloc();
  }
  // A hint: without huge pages the buffer still works, only slower.
  ::madvise(grown, capacity, MADV_HUGEPAGE);
  if (!mapped_) std::free(data_);
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
  mapped_ = true;
  pvt_FaultAhead();
}

void ReceiveBuffer::pvt_FaultAhead() {
  if (!mapped_ || capacity_ < kFaultAheadFrom) return;
  try {
    if (!prefaulter_) prefaulter_ = std::make_unique<PagePrefaulter>();
  } catch (const std::bad_alloc&) {
    // The writer's own touches fault the pages in.
    return;
  }
  prefaulter_->Start(data_, capacity_, size_);
}

void ReceiveBuffer::Append(const char* data, std::size_t size) {
  if (size == 0) return;
  if (size > capacity_ - size_) {
    if (size > SIZE_MAX / 2 - size_) throw std::bad_alloc();
    Reserve(std::max({size_ + size, capacity_ * 2, kFirstCapacity}));
  }
  if (mapped_) {
    // A large body is read only once it is whole.
    StreamingCopy(data_ + size_, data, size);
  } else {
    std::memcpy(data_ + size_, data, size);
  }
  size_ += size;
  if (prefaulter_) prefaulter_->Advance(size_);
}

}  // namespace zm::http
