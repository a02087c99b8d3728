#include "Base/Http/PagePrefaulter.h"

#include <sys/mman.h>

#include <algorithm>
#include <system_error>

#include "Platform/Processes/Thread.h"

namespace zm::http {
namespace {

// Faulted in per call: two huge pages, so a stop waits for little.
constexpr std::size_t kStep = std::size_t{4} << 20;
constexpr std::size_t kPage = 4096;

}  // namespace

PagePrefaulter::~PagePrefaulter() { Stop(); }

void PagePrefaulter::Start(char* begin, std::size_t size, std::size_t filled) {
  Stop();
  stop_ = false;
  filled_ = filled;
  try {
    thread_ = platform::StartThread(&PagePrefaulter::pvt_Run, this, begin, size);
  } catch (const std::system_error&) {
    // The owner's own touches fault the pages in.
  }
}

void PagePrefaulter::Advance(std::size_t filled) {
  // Sequentially consistent with the thread's waiting mark: either it sees
  // the new mark before it sleeps, or it is woken once the mark reaches what
  // it waits for.
  filled_ = filled;
  if (waiting_ && filled >= wakeAt_) {
    std::lock_guard<std::mutex> lock(mutex_);
    advanced_.notify_one();
  }
}

void PagePrefaulter::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  advanced_.notify_one();
  thread_.join();
}

void PagePrefaulter::pvt_Run(char* begin, std::size_t size) {
  // Whole pages only: the filled mark falls anywhere, and madvise refuses a
  // start inside a page.
  const auto limit = [&] { return std::min(size, (filled_ + kWindow) / kPage * kPage); };
  // From the page the owner writes in now.
  std::size_t done = filled_ / kPage * kPage;
  while (done < size && !stop_) {
    const std::size_t until = limit();
    if (done < until) {
      const std::size_t length = std::min(kStep, until - done);
      // Without MADV_POPULATE_WRITE (before Linux 5.14) nothing is done ahead.
      if (::madvise(begin + done, length, MADV_POPULATE_WRITE) != 0) return;
      done += length;
      continue;
    }
    // Woken once a whole step (or the rest) may be faulted in, not on every
    // piece the owner adds.
    const std::size_t next = std::min(size, done + kStep);
    wakeAt_ = next > kWindow ? next - kWindow : 0;
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_ = true;
    advanced_.wait(lock, [&] { return stop_ || limit() >= next; });
    waiting_ = false;
  }
}

}  // namespace zm::http
