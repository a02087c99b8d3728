#pragma once
// Faults the pages of a fresh anonymous mapping in on a thread of its own,
// a bounded stretch ahead of the thread that fills it. A first touch of a
// page can cost more than the bytes written to it (in a virtual machine
// whose host hands out memory lazily, many times more); done beside the
// transfer it no longer holds the transfer up. Only as much as the window
// is ever faulted in beyond what was filled, so an answer that announces
// more than it brings does not claim the memory.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace zm::http {

class PagePrefaulter {
 public:
  static constexpr std::size_t kWindow = std::size_t{64} << 20;

  PagePrefaulter() = default;
  ~PagePrefaulter();
  PagePrefaulter(const PagePrefaulter&) = delete;
  PagePrefaulter& operator=(const PagePrefaulter&) = delete;

  // Faults in [begin + filled, begin + size) front to back, never more than
  // kWindow beyond the filled mark; begin is page aligned. One running
  // before is stopped first. Without a thread or without the system's
  // support nothing is faulted in ahead, which only costs speed.
  void Start(char* begin, std::size_t size, std::size_t filled);
  // The owner has filled the first filled bytes.
  void Advance(std::size_t filled);
  // Returns once no page is faulted in any more: the range may then be
  // remapped or unmapped.
  void Stop();

 private:
  void pvt_Run(char* begin, std::size_t size);

  std::atomic<std::size_t> filled_{0};
  std::atomic<bool> waiting_{false};
  // The filled mark the waiting thread needs before it goes on.
  std::atomic<std::size_t> wakeAt_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable advanced_;
  std::thread thread_;
};

}  // namespace zm::http
