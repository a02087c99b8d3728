#pragma once
// Faults the pages of a fresh anonymous mapping in on threads of their own,
// a bounded stretch ahead of the thread that fills it. A first touch of a
// page can cost more than the bytes written to it (in a virtual machine
// whose host hands out memory lazily, many times more, and slower than one
// thread can keep ahead of a transfer); done beside the transfer it no
// longer holds the transfer up. Only as much as the window is ever faulted
// in beyond what was filled, so an answer that announces more than it
// brings does not claim the memory.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace zm::http {

class PagePrefaulter {
 public:
  static constexpr std::size_t kWindow = std::size_t{64} << 20;
  // Threads that fault in stretches side by side.
  static constexpr int kWorkers = 2;

  PagePrefaulter() = default;
  ~PagePrefaulter();
  PagePrefaulter(const PagePrefaulter&) = delete;
  PagePrefaulter& operator=(const PagePrefaulter&) = delete;

  // Faults in [begin + filled, begin + size) front to back, never more than
  // kWindow beyond the filled mark; begin is page aligned. One running
  // before is stopped first. Without threads or without the system's
  // support nothing is faulted in ahead, which only costs speed.
  void Start(char* begin, std::size_t size, std::size_t filled);
  // The owner has filled the first filled bytes.
  void Advance(std::size_t filled);
  // Returns once no page is faulted in any more: the range may then be
  // remapped or unmapped.
  void Stop();

 private:
  void pvt_Run(char* begin, std::size_t size);
  // Where the window ends: whole pages only, as madvise refuses a start
  // inside a page.
  std::size_t pvt_Limit(std::size_t size) const;

  std::atomic<std::size_t> filled_{0};
  // The start of the first stretch no thread has taken yet.
  std::atomic<std::size_t> unclaimed_{0};
  std::atomic<int> waiting_{0};
  // The filled mark the waiting threads need before they go on.
  std::atomic<std::size_t> wakeAt_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable advanced_;
  std::vector<std::thread> workers_;
};

}  // namespace zm::http
