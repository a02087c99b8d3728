#pragma once
// The byte buffer of a checksum or a copy, kept per thread between calls:
// thousands of small files must not cost an allocation and a zero-fill
// each. A lease borrows the thread's buffer; a lease taken while another
// is held on the same thread (a progress callback that copies, say) gets a
// buffer of its own, so the two never share bytes.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zm::utils {

// The buffer for reading a file of fileSize bytes in pieces of at most
// most bytes: never larger than the file; a file that says it is empty
// (an empty file, or one whose size the system does not know) gets a
// modest piece.
inline std::size_t IoBufferSizeFor(std::uint64_t fileSize, std::size_t most) {
  constexpr std::size_t kUnknownSize = 64 << 10;
  if (fileSize == 0) return kUnknownSize < most ? kUnknownSize : most;
  return fileSize < most ? static_cast<std::size_t>(fileSize) : most;
}

class IoBufferLease {
 public:
  // At least size bytes (size 0 counts as 1); the contents are undefined.
  explicit IoBufferLease(std::size_t size);
  ~IoBufferLease();
  IoBufferLease(const IoBufferLease&) = delete;
  IoBufferLease& operator=(const IoBufferLease&) = delete;

  unsigned char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<unsigned char[]> data_;
  std::size_t size_ = 0;
};

}  // namespace zm::utils
