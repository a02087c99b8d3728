#pragma once
// The state of one chunked extraction run, shared by its jobs: the chunks
// still to extract, the handles not in use, and how the run ended.
//
// A job takes a chunk and a handle together, in one step, and gives the
// handle back before it queues the next job of its chain. So a job that
// finds no handle knows that every handle is busy with a chunk and that its
// holder will queue a job when it is done; no chunk is ever left behind
// with nobody to take it, also when handles were retired.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "Engines/Archive/ChunkPlan.h"
#include "Engines/Archive/detail/Handle.h"

namespace boost::asio {
class io_context;
}

namespace zm::archive {

class ExtractJobQueue {
 public:
  ExtractJobQueue(std::shared_ptr<ArchiveProcessingInfo> info, boost::asio::io_context* service,
                  std::shared_ptr<const Handle::Items> items);

  // One job; queued on the service, runs on whichever worker it picks.
  void RunJob();
  // Waits until the run is done and gives its result.
  HRESULT WaitDone();

  // The unpacked size of an item of the archive.
  std::uint64_t SizeOf(std::uint32_t index) const;

  std::shared_ptr<ArchiveProcessingInfo> info;
  boost::asio::io_context* service;
  std::shared_ptr<const Handle::Items> items;
  std::int32_t threadCount = 1;
  std::deque<Chunk> tasks;
  std::deque<std::shared_ptr<Handle>> idleHandles;
  std::int32_t remaining = 0;
  std::int32_t activeHandles = 0;
  std::mutex lock;
  bool done = false;
  std::condition_variable doneCondition;
  HRESULT result = win32::S_OK;

 private:
  void pvt_RunJob();
  void pvt_Post();
  void pvt_Fail(HRESULT failure);
};

// A handle a job holds: it goes back to the idle handles when the job lets
// it go, unless it was closed meanwhile (then it is dropped).
class HandleLease {
 public:
  HandleLease(ExtractJobQueue& queue, std::shared_ptr<Handle> handle);
  ~HandleLease();
  HandleLease(const HandleLease&) = delete;
  HandleLease& operator=(const HandleLease&) = delete;

  void Release();

 private:
  ExtractJobQueue& queue_;
  std::shared_ptr<Handle> handle_;
};

// True when the failure retires one handle: out of memory, no cancel, and
// another handle still active.
bool SuppressWorkerOnOutOfMemory(HRESULT failure, ExtractJobQueue& queue);

// Queues the chunk again without its finished items, counts the progress
// that will be reported twice as discount, and closes the handle.
void RequeueUnfinished(ExtractJobQueue& queue, Handle& handle, const Chunk& chunk);

}  // namespace zm::archive
