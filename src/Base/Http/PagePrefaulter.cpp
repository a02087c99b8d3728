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
  // From the page the owner writes in now.
  unclaimed_ = filled / kPage * kPage;
  for (int i = 0; i < kWorkers; ++i) {
    try {
      workers_.push_back(platform::StartThread(&PagePrefaulter::pvt_Run, this, begin, size));
    } catch (const std::system_error&) {
      // Fewer threads, or the owner's own touches, fault the pages in.
      break;
    }
  }
}

void PagePrefaulter::Advance(std::size_t filled) {
  // Sequentially consistent with the threads' waiting count: either a thread
  // sees the new mark before it sleeps, or it is woken once the mark reaches
  // what it waits for.
  filled_ = filled;
  if (waiting_ > 0 && filled >= wakeAt_) {
    std::lock_guard<std::mutex> lock(mutex_);
    advanced_.notify_all();
  }
}

void PagePrefaulter::Stop() {
  if (workers_.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  advanced_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

std::size_t PagePrefaulter::pvt_Limit(std::size_t size) const {
  return std::min(size, (filled_ + kWindow) / kPage * kPage);
}

void PagePrefaulter::pvt_Run(char* begin, std::size_t size) {
  while (!stop_) {
    std::size_t start = unclaimed_;
    if (start >= size) return;
    const std::size_t end = std::min(size, start + kStep);
    if (end <= pvt_Limit(size)) {
      // Another thread may have taken this stretch meanwhile.
      if (!unclaimed_.compare_exchange_weak(start, end)) continue;
      // Without MADV_POPULATE_WRITE (before Linux 5.14) nothing is done
      // ahead; the other threads stop at their next stretch.
      if (::madvise(begin + start, end - start, MADV_POPULATE_WRITE) != 0) {
        stop_ = true;
        return;
      }
      continue;
    }
    // Woken once the next whole stretch (or the rest) may be faulted in, not
    // on every piece the owner adds. Taking a stretch only makes the next one
    // need more, so no wake is missed when another thread takes it.
    std::unique_lock<std::mutex> lock(mutex_);
    const auto nextFits = [&] {
      const std::size_t next = std::min(size, unclaimed_ + kStep);
      wakeAt_ = next > kWindow ? next - kWindow : 0;
      return stop_ || unclaimed_ >= size || pvt_Limit(size) >= next;
    };
    ++waiting_;
    advanced_.wait(lock, nextFits);
    --waiting_;
  }
}

}  // namespace zm::http
