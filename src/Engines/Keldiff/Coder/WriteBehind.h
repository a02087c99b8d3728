#pragma once
// Starts the write-back of a new file's bytes while the file is still being
// written, on a thread of its own. The writer never waits for the disk, and
// a rename over an older file finds little left to flush (ext4 writes a
// replacing file's data out at the rename, in the renaming call). Every
// kDurablePiece the thread also flushes the file to the disk's own storage,
// so the save that records an installed part (an fsync, which makes the
// disk keep everything written before it) does not wait for whole files.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace keldiff::detail {

class WriteBehind {
 public:
  // fd: the file being written; it must stay open while this object lives.
  explicit WriteBehind(int fd, std::uint64_t piece = kPiece);
  // Waits for the write-back call under way, if any.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // The file now holds bytes up to end (appended in order); once a piece's
  // worth is new, its write-back starts.
  void Written(std::uint64_t end);

  static constexpr std::uint64_t kPiece = 4u << 20;
  static constexpr std::uint64_t kDurablePiece = 64u << 20;

 private:
  void pvt_Run();

  const int fd_;
  const std::uint64_t piece_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::uint64_t written_ = 0;  // bytes the file holds
  std::uint64_t started_ = 0;  // bytes whose write-back was asked for
  std::uint64_t durable_ = 0;  // bytes its last flush covered
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace keldiff::detail
