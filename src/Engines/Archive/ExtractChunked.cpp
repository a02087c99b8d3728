/*
 * Runs one extraction from planning to the final result. The items are first planned into chunks
 * on a job queue, then one archive handle per worker is opened, and only then do threads start and
 * receive one job for each handle. The calling thread blocks until the queue reports the end. The
 * queue, the io_context and the handles live in this call, so the workers must be joined before it
 * returns.
 */
#include "Engines/Archive/ExtractChunked.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "Base/Log/Log.h"
#include "Base/Log/VolumeDescription.h"
#include "Engines/Archive/ExtractionSettings.h"
#include "Engines/Archive/ArchiveProcessingInfo.h"
#include "Engines/Archive/ExtractionLog.h"
#include "Engines/Archive/detail/ExtractJobQueue.h"
#include "Engines/Archive/detail/Handle.h"
#include "Platform/Processes/Thread.h"

namespace zm::archive {
namespace {

// Reads the item information with the first handle as its source, and sets the output only when
// both steps succeed, so a failure leaves the caller's pointer as it was.
HRESULT OpenPlainHandle(const std::vector<String>& volumes, const String& destination,
                        const std::shared_ptr<Handle>& first, std::shared_ptr<Handle>& out) {
  auto handle = std::make_shared<Handle>();
  HRESULT result = handle->Open(volumes, destination, nullptr);
  if (result == win32::S_OK) result = handle->ReadExtractInfo(first);
  if (result == win32::S_OK) out = std::move(handle);
  return result;
}

// Fills in the thread count, the tasks and the remaining count, all before any worker exists. A
// solid archive gets one task even when nothing is selected, while a non-solid one with an empty
// selection gets none.
void PlanChunks(ExtractJobQueue& queue, const std::shared_ptr<Handle>& first, std::int32_t threadCount) {
  const std::vector<std::uint32_t> selected = queue.info->GetSelectedItems();
  if (queue.info->IsSolid()) {
    // A solid archive is one stream: one worker, one run of the library.
    queue.threadCount = 1;
    queue.tasks.push_back(selected);
  } else {
    queue.threadCount = std::max<std::int32_t>(1, threadCount);
    const std::shared_ptr<Handle::Items> items = first->GetItems();
    // Without an item list every size counts as 0, so the target is 0 and all items end up in a
    // single chunk.
    queue.tasks = ChunkBySizeNearest(selected, items ? *items : Handle::Items(), queue.threadCount);
  }
  queue.remaining = static_cast<std::int32_t>(queue.tasks.size());
}

}  // namespace

win32::HRESULT ExtractChunked(const std::vector<String>& volumes, const String& destination,
                              const std::weak_ptr<ArchiveProcessingInfo>& info, const std::shared_ptr<Handle>& first) {
  return ExtractChunked(volumes, destination, info, first, ExtractionSeams());
}

win32::HRESULT ExtractChunked(const std::vector<String>& volumes, const String& destination,
                              const std::weak_ptr<ArchiveProcessingInfo>& weakInfo,
                              const std::shared_ptr<Handle>& firstHandle, const ExtractionSeams& seams) {
  // The strong reference keeps the run's record alive until this call returns, whatever the owner
  // does meanwhile.
  const std::shared_ptr<ArchiveProcessingInfo> info = weakInfo.lock();
  const std::shared_ptr<Handle> first = firstHandle;
  if (volumes.empty() || destination.empty() || !info || !first) {
    LogInternalError(L"Decompression requested for invalid params");
    return win32::E_FAIL;
  }
  const String description = DescribeVolumes(volumes);

  boost::asio::io_context service;
  // Keeps run() from returning while there is no work, because the threads start before the jobs
  // are posted.
  auto work = boost::asio::make_work_guard(service);
  ExtractJobQueue queue(info, &service, first->GetItems());

  PlanChunks(queue, first, seams.threadCount > 0 ? seams.threadCount : GetExtractionSettings().threadCount);
  if (info->IsCancelled()) return win32::E_ABORT;

  const decltype(seams.openAdditionalHandle) openAdditional =
      seams.openAdditionalHandle ? seams.openAdditionalHandle : OpenPlainHandle;
  // The caller's handle serves as the first of the set, which is why the loop below starts at 1.
  queue.idleHandles.push_back(first);
  for (std::int32_t i = 1; i < queue.threadCount; ++i) {
    std::shared_ptr<Handle> handle;
    if (openAdditional(volumes, destination, first, handle) != win32::S_OK || !handle) {
      // A failed open is not fatal: if four threads were wanted and the third handle fails, the
      // run goes on with two. The chunks stay as planned for four and are shared by the two.
      queue.threadCount = static_cast<std::int32_t>(queue.idleHandles.size());
      utils::WriteLog(utils::LOG_ERROR, String::Format(L"Failed opening additional archive handle for %s, threading %d",
                                                       description, queue.threadCount));
      break;
    }
    queue.idleHandles.push_back(std::move(handle));
    if (info->IsCancelled()) return win32::E_ABORT;
  }
  // Set after the loop, so that it counts the handles really opened and not those planned.
  queue.activeHandles = static_cast<std::int32_t>(queue.idleHandles.size());

  utils::WriteLog(utils::LOG_INFO, String::Format(L"extracting patch file. name=\"%s\", threading=%d ", description,
                                                  queue.threadCount));

  // Stopped and joined on every way out, so no worker outlives the queue.
  struct Workers {
    boost::asio::io_context& service;
    decltype(work)& guard;
    std::vector<std::thread> threads;
    ~Workers() {
      // stop() makes run() return and drops jobs not yet begun, but a job already running finishes
      // before its thread can be joined.
      service.stop();
      guard.reset();
      for (std::thread& thread : threads) thread.join();
    }
  } workers{service, work, {}};
  for (std::int32_t i = 0; i < queue.threadCount; ++i) {
    try {
      workers.threads.push_back(platform::StartThread([&service] { service.run(); }));
    } catch (const std::system_error&) {
      // Fewer workers take the chunks in turn; jobs without a free one end.
      break;
    }
  }
  // With no thread to run the jobs, the wait at the end would never be satisfied.
  if (workers.threads.empty()) {
    LogInternalError(L"no extraction worker could be started");
    return win32::E_OUTOFMEMORY;
  }
  for (std::int32_t i = 0; i < queue.threadCount; ++i) {
    boost::asio::post(service, [&queue] { queue.RunJob(); });
  }
  // The result is taken first; the workers are then stopped and joined as the locals are
  // destroyed, before the queue they refer to.
  return queue.WaitDone();
}

}  // namespace zm::archive
