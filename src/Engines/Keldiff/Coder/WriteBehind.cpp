#include "Engines/Keldiff/Coder/WriteBehind.h"

#include <fcntl.h>
#include <unistd.h>

#include "Platform/Processes/Thread.h"

namespace keldiff::detail {

WriteBehind::WriteBehind(int fd, std::uint64_t piece) : fd_(fd), piece_(piece) {}

WriteBehind::~WriteBehind() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void WriteBehind::Written(std::uint64_t end) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    written_ = end;
    if (written_ - started_ < piece_) return;
    // A small file never needs the thread.
    if (!thread_.joinable()) thread_ = zm::platform::StartThread([this] { pvt_Run(); });
  }
  wake_.notify_one();
}

void WriteBehind::pvt_Run() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    wake_.wait(guard, [this] { return stopping_ || written_ - started_ >= piece_; });
    // What is left at the end is the closing rename's (or the kernel's) to
    // write: the writer does not wait for it here.
    if (stopping_) return;
    // Everything new in one call, so a slow disk never builds a queue.
    const std::uint64_t from = started_;
    const std::uint64_t to = written_;
    started_ = to;
    guard.unlock();
    // Only a start: no waiting for the disk, and nothing the writer must
    // know if it fails (the data stay dirty for the kernel to write).
    ::sync_file_range(fd_, static_cast<off_t>(from), static_cast<off_t>(to - from), SYNC_FILE_RANGE_WRITE);
    // A failed flush changes nothing for the writer: the part's save
    // flushes again and reports.
    if (to - durable_ >= kDurablePiece) {
      ::fdatasync(fd_);
      durable_ = to;
    }
    guard.lock();
  }
}

}  // namespace keldiff::detail
