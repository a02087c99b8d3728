#pragma once
// Checksums of a run of files read and summed ahead on a small pool of
// threads: while the caller deals with one file, the next ones (or the
// next parts of a large one) are already being read and summed, each part
// in a buffer that stays in its thread's cache, and the parts' sums are
// joined in order. So a check of many files goes at the speed of reading
// them. Every value and outcome equals ComputeDescriptorChecksum's on the
// same file, and the caller sees the same progress calls, made as the
// parts come in.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Base/Files/FileInfo.h"
#include "Platform/Files/FileDescriptor.h"

namespace zm::utils {

class ChecksumReadAhead {
 public:
  // Opens a file on a thread of the pool; an invalid descriptor or an
  // exception counts as an open failure. It is read from the position it
  // was opened at.
  using Opener = std::function<platform::FileDescriptor()>;

  // kind and blockMiB as ComputeDescriptorChecksum takes them; workers:
  // the threads that read and sum (at least one), the caller's among them.
  ChecksumReadAhead(int kind, std::uint32_t blockMiB, std::uint32_t workers);
  // Stops at once; what was summed and not taken is dropped.
  ~ChecksumReadAhead();
  ChecksumReadAhead(const ChecksumReadAhead&) = delete;
  ChecksumReadAhead& operator=(const ChecksumReadAhead&) = delete;

  // The pool for the drive of the installation: its thread count for the
  // drive type (the unpacking setting), at most two; reading more files at
  // once gains nothing once the page cache's speed is reached.
  static std::uint32_t WorkersForDrive();

  // Adds a file at the end of the run. With an expected size the read is a
  // guess made ahead of time: a file of another size is not read, and a
  // file that could not be opened or lost its name before its turn
  // (deleted or replaced) does not count.
  void Add(Opener open, std::optional<std::uint64_t> expectedSize = std::nullopt);

  // The checksum of the next file of the run, with progress calls as
  // ComputeDescriptorChecksum makes them; nothing when a guess did not hold
  // (the caller then sums the file anew). The descriptor is left after
  // the bytes read, as a read loop leaves it.
  std::optional<ChecksumResult> Next(ChecksumProgress progress, void* user);
  // Passes over the next file; its reading stops where it is.
  void Skip();

 private:
  // The pool's state is held for a few instructions at a time, by threads
  // that otherwise run: a waiter spins a moment before it yields, rather
  // than sleep and queue again for a processor on a busy machine.
  class SpinLock {
   public:
    void lock();
    void unlock() { held_.clear(std::memory_order_release); }

   private:
    std::atomic_flag held_ = ATOMIC_FLAG_INIT;
  };
  using Lock = std::unique_lock<SpinLock>;

  // A part of a file, read from offset for length bytes (the last part to
  // the file's end), and what reading it gave.
  struct Part {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool toEnd = false;
    bool claimed = false;
    bool done = false;
    std::uint32_t sum = 0;
    std::uint64_t bytes = 0;
    bool readFailed = false;
  };
  struct File {
    enum State { Waiting, Opening, Opened, OpenFailed, NotRead };
    Opener open;
    std::optional<std::uint64_t> expectedSize;
    State state = Waiting;
    platform::FileDescriptor fd{-1};
    std::uint64_t start = 0;  // the position it was opened at
    std::uint64_t total = 0;  // its size then
    std::vector<Part> parts;
    int reading = 0;  // parts being read now
    std::atomic<bool> dropped{false};
  };

  // The pool's threads.
  void pvt_Work();
  // Opens the first file within reach not yet opened, or reads the first
  // part not yet claimed; false when there is nothing to do. Called and
  // returning locked.
  bool pvt_DoOne(Lock& lock, unsigned char* buffer);
  // Opens the file and cuts it into parts; called and returning locked.
  void pvt_Open(File& file, Lock& lock);
  void pvt_ReadPart(const File& file, Part& part, unsigned char* buffer) const;

  // The taking thread: the first file once its opening is over.
  File& pvt_Front(Lock& lock);
  void pvt_HelpUntil(Lock& lock, const std::function<bool()>& ready);
  // Drops the first file once no thread reads it any more.
  void pvt_PopFront(Lock& lock);

  const int kind_;
  const std::uint64_t block_;
  const std::uint32_t workers_;
  const std::unique_ptr<unsigned char[]> takerBuffer_;

  SpinLock mutex_;
  std::condition_variable_any workReady_;  // a file came within reach, or stop
  std::condition_variable_any partDone_;   // a file was opened or a part read
  std::deque<File> files_;             // from the next one to take
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace zm::utils
