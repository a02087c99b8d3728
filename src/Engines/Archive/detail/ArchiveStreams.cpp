/*
 * Implements the library's stream interfaces over POSIX files. CInFileStream reads one volume,
 * CMultiStream joins several such streams into one address range, and COutFileStream writes one
 * extracted item. The two input streams keep their own position and share SeekTarget for the
 * arithmetic, while the output stream relies on the descriptor's offset. System errors are turned
 * into HRESULTs, and CInFileStream also keeps the last one for its owner. A multi-stream needs its
 * Add calls first and then Init, before anything is read.
 */
#include "Engines/Archive/detail/ArchiveStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace zm::archive {

using namespace detail;

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kEpochDifference = 11644473600ull;

HRESULT FromErrno(int errnum) { return win32::HResultFromWin32(platform::Win32FromErrno(errnum)); }

}  // namespace

HRESULT SeekTarget(std::int64_t offset, std::uint32_t origin, std::uint64_t position, std::uint64_t size,
                   std::uint64_t& target) {
  std::int64_t base = 0;
  switch (origin) {
    case kSeekSet: base = 0; break;
    case kSeekCur: base = static_cast<std::int64_t>(position); break;
    case kSeekEnd: base = static_cast<std::int64_t>(size); break;
    default: return STG_E_INVALIDFUNCTION;
  }
  // The size of a negative offset is computed as -(offset + 1) + 1, because negating the smallest
  // 64-bit value directly would overflow. From base 3 an offset of -5 gives 5 > 3 and is refused;
  // -3 gives target 0.
  if (offset < 0 && static_cast<std::uint64_t>(-(offset + 1)) + 1 > static_cast<std::uint64_t>(base)) {
    return kNegativeSeek;
  }
  // Checked by subtraction, since base + offset could itself overflow. A target past the end is
  // allowed.
  if (offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) return win32::E_INVALIDARG;
  target = static_cast<std::uint64_t>(base + offset);
  return win32::S_OK;
}

// ---------------------------------------------------------------------------

bool CInFileStream::Open(const String& path, platform::SystemError& error) {
  const int fd = ::open(path.ToUtf8().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = platform::SystemError::FromErrno(errno);
    return false;
  }
  file_.Reset(fd);
  position_ = 0;
  return true;
}

void* CInFileStream::Answer(const Guid& iid) {
  if (iid == IID_IUnknown || iid == IID_ISequentialInStream || iid == IID_IInStream) {
    return static_cast<IInStream*>(this);
  }
  if (iid == IID_IStreamGetSize) return static_cast<IStreamGetSize*>(this);
  return nullptr;
}

HRESULT CInFileStream::Read(void* data, std::uint32_t size, std::uint32_t* processed) {
  return Guarded([&]() -> HRESULT {
    if (processed) *processed = 0;
    // A request above 4 MiB is answered with a shorter read, so callers must go by processed and
    // ask again. Zero bytes with S_OK means the end of the file.
    const std::uint32_t wanted = std::min(size, kMaxSystemTransfer);
    if (wanted == 0) return win32::S_OK;
    ssize_t got = 0;
    do {
      // pread takes the position as an argument, so Seek just changes position_ and needs no
      // system call. A read interrupted by a signal is repeated.
      got = ::pread(file_.get(), data, wanted, static_cast<off_t>(position_));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      lastError_ = platform::SystemError::FromErrno(errno);
      return win32::HResultFromWin32(lastError_.code);
    }
    position_ += static_cast<std::uint64_t>(got);
    if (processed) *processed = static_cast<std::uint32_t>(got);
    return win32::S_OK;
  });
}

HRESULT CInFileStream::Seek(std::int64_t offset, std::uint32_t origin, std::uint64_t* newPosition) {
  return Guarded([&]() -> HRESULT {
    std::uint64_t size = 0;
    // The length is asked for just when seeking from the end; SeekTarget ignores it for the other
    // origins.
    if (origin == kSeekEnd) {
      const HRESULT sized = GetSize(&size);
      if (sized != win32::S_OK) return sized;
    }
    std::uint64_t target = 0;
    const HRESULT result = SeekTarget(offset, origin, position_, size, target);
    if (result != win32::S_OK) return result;
    position_ = target;
    if (newPosition) *newPosition = position_;
    return win32::S_OK;
  });
}

HRESULT CInFileStream::GetSize(std::uint64_t* size) {
  return Guarded([&]() -> HRESULT {
    struct stat info {};
    if (::fstat(file_.get(), &info) != 0) {
      lastError_ = platform::SystemError::FromErrno(errno);
      return win32::HResultFromWin32(lastError_.code);
    }
    if (size) *size = static_cast<std::uint64_t>(info.st_size);
    return win32::S_OK;
  });
}

// ---------------------------------------------------------------------------

void* CMultiStream::Answer(const Guid& iid) {
  if (iid == IID_IUnknown || iid == IID_ISequentialInStream || iid == IID_IInStream) {
    // IInStream extends ISequentialInStream, so one pointer serves both. The cast matters because
    // the result is a void pointer and must already point at the requested interface.
    return static_cast<IInStream*>(this);
  }
  return nullptr;
}

void CMultiStream::Add(ComPtr<IInStream> stream, std::uint64_t size) { parts_.push_back(Part{std::move(stream), size, 0}); }

void CMultiStream::Init() {
  total_ = 0;
  for (Part& part : parts_) {
    // Sizes 100, 50 and 30 get offsets 0, 100 and 150, with a total of 180. Before Init the total
    // is 0 and Read would report the end at once.
    part.offset = total_;
    total_ += part.size;
  }
  position_ = 0;
  current_ = 0;
}

HRESULT CMultiStream::Read(void* data, std::uint32_t size, std::uint32_t* processed) {
  return Guarded([&]() -> HRESULT {
    if (processed) *processed = 0;
    // Besides reporting the end, this check guarantees that the search below finds a part holding
    // position_.
    if (size == 0 || position_ >= total_) return win32::S_OK;
    // Reads mostly go forward: start looking where the last one ended.
    if (current_ >= parts_.size() || parts_[current_].offset > position_) current_ = 0;
    while (current_ + 1 < parts_.size() && parts_[current_].offset + parts_[current_].size <= position_) ++current_;
    Part& part = parts_[current_];
    // With parts of 100 and 50 bytes and position 120, the second part is read from local offset
    // 20 and has 30 bytes left, so a request for 64 returns at most 30. A read never crosses into
    // the next part.
    const std::uint64_t local = position_ - part.offset;
    const std::uint64_t left = part.size - local;
    const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, left));
    // The sub-stream is positioned before each read, because its own position does not follow Seek
    // calls made on this object.
    HRESULT result = part.stream->Seek(static_cast<std::int64_t>(local), kSeekSet, nullptr);
    if (result != win32::S_OK) return result;
    std::uint32_t got = 0;
    result = part.stream->Read(data, wanted, &got);
    // Bytes that did arrive are counted even when the read reports a failure, so position and
    // processed stay in step.
    position_ += got;
    if (processed) *processed = got;
    return result;
  });
}

HRESULT CMultiStream::Seek(std::int64_t offset, std::uint32_t origin, std::uint64_t* newPosition) {
  return Guarded([&]() -> HRESULT {
    std::uint64_t target = 0;
    const HRESULT result = SeekTarget(offset, origin, position_, total_, target);
    if (result != win32::S_OK) return result;
    position_ = target;
    if (newPosition) *newPosition = position_;
    return win32::S_OK;
  });
}

// ---------------------------------------------------------------------------

void* COutFileStream::Answer(const Guid& iid) {
  if (iid == IID_IUnknown || iid == IID_ISequentialOutStream || iid == IID_IOutStream) {
    return static_cast<IOutStream*>(this);
  }
  return nullptr;
}

HRESULT COutFileStream::Write(const void* data, std::uint32_t size, std::uint32_t* processed) {
  return Guarded([&]() -> HRESULT {
    if (processed) *processed = 0;
    const auto* bytes = static_cast<const char*>(data);
    std::uint32_t done = 0;
    while (done < size) {
      const std::uint32_t piece = std::min(size - done, kMaxSystemTransfer);
      const ssize_t put = ::write(file_.get(), bytes + done, piece);
      if (put < 0 && errno == EINTR) continue;
      // A write that takes nothing is treated as a full disk; continuing would loop forever.
      if (put <= 0) return put < 0 ? FromErrno(errno) : FromErrno(ENOSPC);
      done += static_cast<std::uint32_t>(put);
      // Updated after each piece, so on a failure the library still learns how much was written. A
      // 10 MiB request goes out as 4, 4 and 2 MiB.
      if (processed) *processed = done;
    }
    return win32::S_OK;
  });
}

HRESULT COutFileStream::Seek(std::int64_t offset, std::uint32_t origin, std::uint64_t* newPosition) {
  return Guarded([&]() -> HRESULT {
    if (origin > kSeekEnd) return STG_E_INVALIDFUNCTION;
    // The origin goes to lseek unchanged, so the kSeek values must equal SEEK_SET, SEEK_CUR and
    // SEEK_END.
    const off_t moved = ::lseek(file_.get(), static_cast<off_t>(offset), static_cast<int>(origin));
    if (moved < 0) return errno == EINVAL ? kNegativeSeek : FromErrno(errno);
    if (newPosition) *newPosition = static_cast<std::uint64_t>(moved);
    return win32::S_OK;
  });
}

HRESULT COutFileStream::SetSize(std::uint64_t size) {
  return Guarded([&]() -> HRESULT {
    if (::ftruncate(file_.get(), static_cast<off_t>(size)) != 0) return FromErrno(errno);
    return win32::S_OK;
  });
}

bool COutFileStream::SetMTime(std::uint64_t fileTime) {
  const std::uint64_t seconds = fileTime / 10000000u;
  const std::uint64_t rest = fileTime % 10000000u;
  timespec times[2]{};
  times[0].tv_nsec = UTIME_OMIT;
  // Signed, so that dates before 1970 become negative seconds. A fileTime of 116444736000000000 is
  // 11644473600 seconds and gives 0, the start of 1970.
  times[1].tv_sec = static_cast<time_t>(static_cast<std::int64_t>(seconds) - static_cast<std::int64_t>(kEpochDifference));
  // The rest is at most 9999999 units, or 999999900 ns, and so stays below the full second
  // futimens requires.
  times[1].tv_nsec = static_cast<long>(rest * 100);
  return ::futimens(file_.get(), times) == 0;
}

HRESULT COutFileStream::Close() {
  if (!file_.valid()) return win32::S_OK;
  if (file_.Close()) return win32::S_OK;
  const int error = errno;
  // A failed close must not look like success, so E_FAIL stands in when errno is zero.
  return error ? FromErrno(error) : win32::E_FAIL;
}

}  // namespace zm::archive
