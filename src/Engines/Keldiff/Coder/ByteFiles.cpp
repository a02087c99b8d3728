/*
 * Opens and writes files for the coders and serves input bytes either from a mapping or from a
 * read buffer. Attach chooses: a regular file with a size is mapped, and all else is read through
 * the descriptor. Next and Rest hide the difference and share one position, so Rest returns only
 * what Next has not yet given.
 */
#include "Engines/Keldiff/Coder/ByteFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace keldiff::detail {

namespace {

// Streams are read in pieces of at most this size.
constexpr std::size_t kStreamPiece = 16u << 20;

}  // namespace

int OpenForReading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

int OpenForWriting(const std::string& path, bool exclusive) {
  // O_NOFOLLOW makes open fail on a symbolic link, and O_CLOEXEC keeps the descriptor out of
  // programs started later.
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
  if (exclusive) flags |= O_EXCL;
  return ::open(path.c_str(), flags, 0666);
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    const ssize_t written = ::write(fd, bytes, std::min<std::size_t>(size, 1u << 30));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

InputBytes::~InputBytes() {
  // mapped_ is tested and not size_, which is already set when mmap fails.
  if (mapped_) ::munmap(const_cast<std::uint8_t*>(map_), size_);
}

bool InputBytes::pvt_Fail(int error) {
  error_ = error;
  return false;
}

bool InputBytes::Open(const std::string& path) {
  const int fd = OpenForReading(path);
  if (fd < 0) return pvt_Fail(errno);
  return Attach(fd);
}

bool InputBytes::Attach(int fd, bool own) {
  streamFd_ = fd;
  // Taken over before the first check, so the descriptor has its owner even when a later step
  // fails.
  if (own) fd_.Reset(fd);
  struct stat info;
  if (::fstat(fd, &info) != 0) return pvt_Fail(errno);
  if (!S_ISREG(info.st_mode)) return true;
  size_ = static_cast<std::uint64_t>(info.st_size);
  // mmap refuses a length of 0, and files under /proc report 0 yet have content; both are left to
  // read.
  if (size_ == 0) return true;
  void* map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return pvt_Fail(errno);
  ::madvise(map, size_, MADV_WILLNEED);
  map_ = static_cast<const std::uint8_t*>(map);
  mapped_ = true;
  return true;
}

// Bytes from a mapping stay valid as long as this object; bytes from a stream only until the next
// call, which reuses the buffer.
bool InputBytes::Next(std::size_t max, const std::uint8_t** data, std::size_t* size, bool* end) {
  static const std::uint8_t kNothing = 0;
  if (mapped_) {
    // With 100 bytes and max 64, the first call gives 64 and the second 36 with end set.
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(size_ - position_, max));
    *data = map_ + position_;
    *size = piece;
    position_ += piece;
    *end = position_ == size_;
    return true;
  }
  // A stream, or a file that reports no size (empty, or under /proc).
  std::size_t want = std::min(max, kStreamPiece);
  if (buffer_.size() < want) buffer_.resize(want);
  std::size_t got = 0;
  // A pipe may deliver less than asked, so reading goes on until the piece is full or read returns
  // 0. If the stream ends exactly with a full piece, end is reported by the next call, with no
  // bytes.
  while (got < want && !streamEnded_) {
    const ssize_t n = ::read(streamFd_, buffer_.data() + got, want - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return pvt_Fail(errno);
    }
    if (n == 0) streamEnded_ = true;
    got += static_cast<std::size_t>(n);
  }
  *data = got > 0 ? buffer_.data() : &kNothing;
  *size = got;
  *end = streamEnded_;
  return true;
}

bool InputBytes::Rest(const std::uint8_t** data, std::uint64_t* size) {
  if (mapped_) {
    *data = map_ + position_;
    *size = size_ - position_;
    position_ = size_;
    return true;
  }
  // Gathered apart from buffer_, which Next overwrites with each piece, and moved there at the end
  // so the object owns the result.
  std::vector<std::uint8_t> all;
  bool end = false;
  while (!end) {
    const std::uint8_t* piece = nullptr;
    std::size_t count = 0;
    if (!Next(kStreamPiece, &piece, &count, &end)) return false;
    all.insert(all.end(), piece, piece + count);
  }
  buffer_ = std::move(all);
  *data = buffer_.data();
  *size = buffer_.size();
  return true;
}

}  // namespace keldiff::detail
