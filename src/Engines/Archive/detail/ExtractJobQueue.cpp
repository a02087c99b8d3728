/*
 * Runs an extraction as chains of jobs on an io_context. Each job takes one chunk and one idle
 * handle under the lock, extracts without the lock, and posts its successor. Success lowers the
 * count of remaining chunks, and the job that finds it at zero wakes WaitDone. Running out of
 * memory may retire the handle and put the rest of its chunk back, while other failures end the
 * run and cancel the processing info. Jobs hold a bare pointer to the queue, so it must outlive
 * them.
 */
#include "Engines/Archive/detail/ExtractJobQueue.h"

#include <algorithm>
#include <new>
#include <set>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "Base/Errors/ErrorText.h"
#include "Base/Log/Log.h"
#include "Engines/Archive/ArchiveProcessingInfo.h"

namespace zm::archive {

ExtractJobQueue::ExtractJobQueue(std::shared_ptr<ArchiveProcessingInfo> processingInfo,
                                 boost::asio::io_context* ioService, std::shared_ptr<const Handle::Items> itemList)
    : info(std::move(processingInfo)), service(ioService), items(std::move(itemList)) {}

// Gives 0 when there is no item list or the index lies past its end.
std::uint64_t ExtractJobQueue::SizeOf(std::uint32_t index) const {
  return items && index < items->size() ? (*items)[index].size : 0;
}

void ExtractJobQueue::pvt_Post() {
  boost::asio::post(*service, [this] { RunJob(); });
}

void ExtractJobQueue::RunJob() {
  // Nothing may escape into the service's run: the worker would end the process.
  try {
    pvt_RunJob();
  } catch (const std::bad_alloc&) {
    pvt_Fail(win32::E_OUTOFMEMORY);
  } catch (...) {
    pvt_Fail(win32::E_FAIL);
  }
}

void ExtractJobQueue::pvt_RunJob() {
  if (service->stopped()) return;
  std::shared_ptr<Handle> handle;
  Chunk chunk;
  {
    std::unique_lock<std::mutex> guard(lock);
    // The count drops after a successful extraction, not when a chunk is taken, so an empty task
    // list alone does not mean the run is done.
    if (remaining <= 0) {
      done = true;
      guard.unlock();
      doneCondition.notify_all();
      return;
    }
    // The chain ends when there is no chunk, or when every handle is busy:
    // each busy holder queues a job of its own when its chunk is done.
    if (tasks.empty() || idleHandles.empty()) return;
    handle = std::move(idleHandles.front());
    idleHandles.pop_front();
    chunk = std::move(tasks.front());
    tasks.pop_front();
  }
  HandleLease lease(*this, handle);
  const HRESULT extracted = handle->Extract(chunk, info);
  if (extracted == win32::S_OK) {
    // The handle must be idle again before the next job is posted. With a single handle, that job
    // would otherwise find none, return, and end the chain with chunks still queued.
    lease.Release();
    {
      std::lock_guard<std::mutex> guard(lock);
      --remaining;
    }
    pvt_Post();
  } else if (SuppressWorkerOnOutOfMemory(extracted, *this)) {
    // Requeuing closes the handle, so the Release after it drops the handle instead of making it
    // idle. The chunk still counts as remaining.
    RequeueUnfinished(*this, *handle, chunk);
    lease.Release();
    pvt_Post();
  } else {
    lease.Release();
    pvt_Fail(extracted);
  }
}

void ExtractJobQueue::pvt_Fail(HRESULT failure) {
  // An abort nobody asked for is the library giving up.
  if (failure == win32::E_ABORT && !info->IsCancelled()) failure = win32::E_FAIL;
  {
    std::lock_guard<std::mutex> guard(lock);
    done = true;
    // The first failure wins. It is stored before Cancel, so aborts that the cancel causes in
    // other jobs cannot replace it.
    if (result == win32::S_OK) result = failure;
  }
  doneCondition.notify_all();
  info->Cancel();
}

HRESULT ExtractJobQueue::WaitDone() {
  std::unique_lock<std::mutex> guard(lock);
  doneCondition.wait(guard, [this] { return done; });
  return result;
}

HandleLease::HandleLease(ExtractJobQueue& queue, std::shared_ptr<Handle> handle)
    : queue_(queue), handle_(std::move(handle)) {}

HandleLease::~HandleLease() { Release(); }

void HandleLease::Release() {
  if (!handle_) return;
  std::shared_ptr<Handle> handle = std::move(handle_);
  handle_.reset();
  if (!handle->IsOpen()) return;
  std::lock_guard<std::mutex> guard(queue_.lock);
  queue_.idleHandles.push_back(std::move(handle));
}

bool SuppressWorkerOnOutOfMemory(HRESULT failure, ExtractJobQueue& queue) {
  if (failure != win32::E_OUTOFMEMORY) return false;
  if (queue.info->IsCancelled()) return false;
  std::int32_t active = 0;
  {
    std::lock_guard<std::mutex> guard(queue.lock);
    // The last handle is never retired, since nobody could then take the queued chunks. Test and
    // decrement share one lock: when two handles fail together, one is retired and the other sees
    // 1.
    if (queue.activeHandles <= 1) return false;
    active = --queue.activeHandles;
  }
  utils::WriteLog(utils::LOG_WARNING, String::Format(L"patch extraction. %s Suppressing thread, active: %d",
                                                     utils::GetSystemErrorText(failure), active));
  return true;
}

void RequeueUnfinished(ExtractJobQueue& queue, Handle& handle, const Chunk& chunk) {
  std::deque<EXTRACT_ITEM_INFO> results;
  queue.info->CopyResults(results);
  std::set<std::uint32_t> finished;
  for (const EXTRACT_ITEM_INFO& item : results) {
    if (item.status == ITEM_STATUS_OK) finished.insert(item.index);
  }
  Chunk unfinished;
  // With items of 100 and 50 bytes, the first finished and 120 reported, the discount is 20. With
  // 80 reported it is 0, as the max keeps the unsigned subtraction from wrapping.
  std::uint64_t doneSize = 0;
  for (const std::uint32_t index : chunk) {
    if (finished.count(index)) {
      doneSize += queue.SizeOf(index);
    } else {
      unfinished.push_back(index);
    }
  }
  // The retry reports from zero again; what it reports beyond the finished
  // items was counted once already.
  queue.info->AddDiscount(std::max(handle.GetReportedBytes(), doneSize) - doneSize);
  // Close zeroes the reported bytes, so it has to follow the discount.
  handle.Close();
  std::lock_guard<std::mutex> guard(queue.lock);
  queue.tasks.push_back(std::move(unfinished));
}

}  // namespace zm::archive
