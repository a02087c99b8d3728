#include "Base/Files/ChecksumReadAhead.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "Base/Files/Checksum.h"
#include "Base/Files/DriveType.h"
#include "Platform/Processes/Thread.h"

namespace zm::utils {
namespace {

// A read small enough that its bytes are still in the core's cache when
// they are summed.
constexpr std::size_t kReadAheadPiece = 256 << 10;
// Files of at least two parts are cut so that several threads read them.
constexpr std::uint64_t kReadAheadPart = 8 << 20;
// How far the pool may run ahead of the taker, in files.
constexpr std::size_t kReadAheadFiles = 32;
constexpr std::uint32_t kMaxChecksumWorkers = 2;

bool IsKnownKind(int kind) { return kind == CHECKSUM_ADLER32 || kind == CHECKSUM_CRC32; }

// The sum of a followed by b, b's bytes counted from the start.
std::uint32_t JoinSums(bool adler, std::uint32_t a, std::uint32_t b, std::uint64_t bBytes) {
  const auto length = static_cast<z_off_t>(bBytes);
  return static_cast<std::uint32_t>(adler ? adler32_combine(a, b, length) : crc32_combine(a, b, length));
}

}  // namespace

void ChecksumReadAhead::SpinLock::lock() {
  for (int tries = 0; held_.test_and_set(std::memory_order_acquire); ++tries) {
    if (tries >= 64) ::sched_yield();
  }
}

ChecksumReadAhead::ChecksumReadAhead(int kind, std::uint32_t blockMiB, std::uint32_t workers)
    : kind_(kind),
      block_(static_cast<std::uint64_t>(blockMiB == 0 ? 1 : blockMiB) << 20),
      workers_(std::max<std::uint32_t>(1, workers)),
      takerBuffer_(new unsigned char[kReadAheadPiece]) {}

ChecksumReadAhead::~ChecksumReadAhead() {
  {
    std::lock_guard<SpinLock> lock(mutex_);
    stop_ = true;
    for (File& file : files_) file.dropped.store(true);
  }
  workReady_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::uint32_t ChecksumReadAhead::WorkersForDrive() {
  static const std::uint32_t workers = std::min(kMaxChecksumWorkers, GetMaxConcurrencyForDrive());
  return workers;
}

void ChecksumReadAhead::Add(Opener open, std::optional<std::uint64_t> expectedSize) {
  {
    std::lock_guard<SpinLock> lock(mutex_);
    File& file = files_.emplace_back();
    file.open = std::move(open);
    file.expectedSize = expectedSize;
  }
  // The taking thread is one of the workers.
  if (threads_.empty()) {
    for (std::uint32_t i = 1; i < workers_; ++i) threads_.push_back(platform::StartThread([this] { pvt_Work(); }));
  }
  workReady_.notify_one();
}

std::optional<ChecksumResult> ChecksumReadAhead::Next(ChecksumProgress progress, void* user) {
  Lock lock(mutex_);
  if (files_.empty()) return std::nullopt;
  File& file = pvt_Front(lock);
  if (file.state == File::OpenFailed) {
    // A guess that could not be opened ahead is tried again by the caller.
    const bool guess = file.expectedSize.has_value();
    pvt_PopFront(lock);
    if (guess) return std::nullopt;
    return ChecksumResult{0, ChecksumOutcome::OpenFailed};
  }
  if (file.state == File::NotRead) {
    pvt_PopFront(lock);
    if (!IsKnownKind(kind_)) return ChecksumResult{0, ChecksumOutcome::BadKind};
    return std::nullopt;
  }
  // A guess holds only while the file opened still has a name: one that
  // was deleted or replaced since is not the file the caller asks about.
  struct stat info {};
  if (file.expectedSize && (::fstat(file.fd.get(), &info) != 0 || info.st_nlink == 0)) {
    pvt_PopFront(lock);
    return std::nullopt;
  }
  const bool adler = kind_ == CHECKSUM_ADLER32;
  std::uint32_t sum = adler ? kAdler32Initial : kCrc32Initial;
  std::uint64_t read = 0;
  std::uint64_t reported = 0;
  bool failed = false;
  // Progress after every whole block and after the last part of one, as
  // the plain read loop gives it.
  const auto report = [&](bool end) {
    while (reported + block_ <= read || (end && reported < read)) {
      reported = std::min(reported + block_, read);
      const float fraction =
          file.total ? static_cast<float>(static_cast<double>(reported) / static_cast<double>(file.total)) : 1.0f;
      if (progress && !progress(user, fraction)) return false;
    }
    return true;
  };
  for (std::size_t i = 0; i < file.parts.size(); ++i) {
    pvt_HelpUntil(lock, [&] { return file.parts[i].done; });
    const Part& part = file.parts[i];
    if (part.bytes > 0) sum = read == 0 ? part.sum : JoinSums(adler, sum, part.sum, part.bytes);
    read += part.bytes;
    failed = part.readFailed;
    const bool end = failed || part.toEnd || part.bytes < part.length;
    // The callback runs unlocked: it may take a checksum of its own.
    lock.unlock();
    const bool goOn = report(end);
    lock.lock();
    if (!goOn) {
      ::lseek(file.fd.get(), static_cast<off_t>(file.start + reported), SEEK_SET);
      pvt_PopFront(lock);
      return ChecksumResult{0xFFFFFFFFu, ChecksumOutcome::Aborted};
    }
    if (end) break;
  }
  ::lseek(file.fd.get(), static_cast<off_t>(file.start + read), SEEK_SET);
  pvt_PopFront(lock);
  return ChecksumResult{sum, failed ? ChecksumOutcome::ReadFailed : ChecksumOutcome::Computed};
}

void ChecksumReadAhead::Skip() {
  Lock lock(mutex_);
  if (files_.empty()) return;
  File& file = files_.front();
  file.dropped.store(true);
  // Not opened yet: it never will be.
  if (file.state == File::Waiting) file.state = File::NotRead;
  pvt_Front(lock);
  pvt_PopFront(lock);
}

ChecksumReadAhead::File& ChecksumReadAhead::pvt_Front(Lock& lock) {
  File& file = files_.front();
  pvt_HelpUntil(lock, [&] { return file.state != File::Waiting && file.state != File::Opening; });
  return file;
}

void ChecksumReadAhead::pvt_HelpUntil(Lock& lock, const std::function<bool()>& ready) {
  // The taker is one of the threads that read: it does what comes next
  // rather than wait for it, and waits only for parts already under way.
  while (!ready()) {
    if (!pvt_DoOne(lock, takerBuffer_.get())) partDone_.wait(lock);
  }
}

void ChecksumReadAhead::pvt_PopFront(Lock& lock) {
  File& file = files_.front();
  file.dropped.store(true);
  partDone_.wait(lock, [&] { return file.reading == 0; });
  files_.pop_front();
  // A file came within reach.
  if (files_.size() >= kReadAheadFiles) workReady_.notify_all();
}

// ---- the pool ----

void ChecksumReadAhead::pvt_Work() {
  const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kReadAheadPiece]);
  Lock lock(mutex_);
  while (!stop_) {
    if (!pvt_DoOne(lock, buffer.get())) workReady_.wait(lock);
  }
}

bool ChecksumReadAhead::pvt_DoOne(Lock& lock, unsigned char* buffer) {
  // The first thing to do within reach: a file to open, in order, or a
  // part of an opened file to read.
  const std::size_t reach = std::min(files_.size(), kReadAheadFiles);
  for (std::size_t i = 0; i < reach; ++i) {
    File& file = files_[i];
    if (file.state == File::Waiting) {
      pvt_Open(file, lock);
      partDone_.notify_all();
      // The one part of a small file is this thread's next; the parts of a
      // large one are for everyone.
      if (file.parts.size() > 1) workReady_.notify_all();
      return true;
    }
    if (file.state != File::Opened || file.dropped.load()) continue;
    for (Part& part : file.parts) {
      if (part.claimed) continue;
      part.claimed = true;
      ++file.reading;
      lock.unlock();
      pvt_ReadPart(file, part, buffer);
      lock.lock();
      part.done = true;
      --file.reading;
      partDone_.notify_all();
      return true;
    }
  }
  return false;
}

void ChecksumReadAhead::pvt_Open(File& file, Lock& lock) {
  file.state = File::Opening;
  lock.unlock();
  platform::FileDescriptor fd;
  try {
    fd = file.open();
  } catch (...) {
    fd.Reset();
  }
  struct stat info {};
  std::uint64_t total = 0;
  std::uint64_t start = 0;
  if (fd.valid()) {
    total = ::fstat(fd.get(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    const off_t position = ::lseek(fd.get(), 0, SEEK_CUR);
    start = position > 0 ? static_cast<std::uint64_t>(position) : 0;
  }
  lock.lock();
  if (!fd.valid()) {
    file.state = File::OpenFailed;
    return;
  }
  file.fd = std::move(fd);
  file.start = start;
  file.total = total;
  if (!IsKnownKind(kind_) || (file.expectedSize && *file.expectedSize != total) || file.dropped.load()) {
    file.state = File::NotRead;
    return;
  }
  // Whole parts of the size, the rest with the last one, which reads on
  // to wherever the file ends now.
  const std::uint64_t size = total > start ? total - start : 0;
  const std::uint64_t count = std::max<std::uint64_t>(1, size / kReadAheadPart);
  file.parts.resize(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    Part& part = file.parts[static_cast<std::size_t>(i)];
    part.offset = i * kReadAheadPart;
    part.length = kReadAheadPart;
  }
  file.parts.back().toEnd = true;
  file.state = File::Opened;
}

void ChecksumReadAhead::pvt_ReadPart(const File& file, Part& part, unsigned char* buffer) const {
  const bool adler = kind_ == CHECKSUM_ADLER32;
  std::uint32_t sum = adler ? kAdler32Initial : kCrc32Initial;
  std::uint64_t bytes = 0;
  bool failed = false;
  // The last part reads what the file's size says is left, and on until a
  // read finds the end: a file may have grown since.
  const std::uint64_t known = part.toEnd ? (file.total > file.start + part.offset ? file.total - file.start - part.offset : 0)
                                         : part.length;
  while ((part.toEnd || bytes < part.length) && !file.dropped.load()) {
    const std::uint64_t left = bytes < known ? known - bytes : kReadAheadPiece;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kReadAheadPiece, left));
    const ssize_t got = ::pread(file.fd.get(), buffer, want, static_cast<off_t>(file.start + part.offset + bytes));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      failed = got < 0;
      break;
    }
    sum = adler ? Adler32(sum, buffer, static_cast<std::size_t>(got)) : Crc32(sum, buffer, static_cast<std::size_t>(got));
    bytes += static_cast<std::uint64_t>(got);
  }
  part.sum = sum;
  part.bytes = bytes;
  part.readFailed = failed;
}

}  // namespace zm::utils
