#pragma once
// File access of the coders: inputs mapped whole where the file allows it (a
// block of the source is then a pointer), outputs written unbuffered so a
// full disk is seen at the write that hit it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Files/FileDescriptor.h"

namespace keldiff::detail {

// -1 with errno set on failure.
int OpenForReading(const std::string& path);

// Creates or truncates the file for writing. A symbolic link in the last
// component is refused, never written through; exclusive refuses any
// existing file.
int OpenForWriting(const std::string& path, bool exclusive);

// Writes every byte, resuming after interruptions; false with errno set.
bool WriteAll(int fd, const void* data, std::size_t size);

class InputBytes {
 public:
  InputBytes() = default;
  ~InputBytes();
  InputBytes(const InputBytes&) = delete;
  InputBytes& operator=(const InputBytes&) = delete;

  // false with error() set.
  bool Open(const std::string& path);
  // Takes the descriptor over; a regular file is mapped whole, anything
  // else is read as a stream. own false leaves the descriptor open (stdin).
  bool Attach(int fd, bool own = true);

  // The next bytes, at most max; end is set once nothing follows them.
  bool Next(std::size_t max, const std::uint8_t** data, std::size_t* size, bool* end);
  // The whole remaining content (a stream is read to its end first).
  bool Rest(const std::uint8_t** data, std::uint64_t* size);

  // Whether the content is a mapping of the file (else a copy in memory).
  bool mapped() const { return mapped_; }
  // Size of a regular file (0 for streams).
  std::uint64_t FileSize() const { return size_; }
  int error() const { return error_; }

 private:
  bool pvt_Fail(int error);

  zm::platform::FileDescriptor fd_;
  int streamFd_ = -1;
  const std::uint8_t* map_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
  bool mapped_ = false;
  bool streamEnded_ = false;
  std::vector<std::uint8_t> buffer_;
  int error_ = 0;
};

}  // namespace keldiff::detail
