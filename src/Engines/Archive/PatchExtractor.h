#pragma once
// Unpacks one patch archive at a time into a destination folder: Open reads
// the archive's items and leaves out what already lies in place, Extract
// writes the rest with the multi-threaded engine, and Stop, from any
// thread, cancels either and waits for it.
//
// States: 0 idle, 1 opening, 2 opened, 3 extracting, 4 extracted,
// 5 stopping, 6 stopped (the operation Stop waited for has ended).
// Open and Extract never run at the same time; Stop, GetState and the byte
// getters may run beside either. Nothing is thrown but out-of-memory.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Base/Text/String.h"
#include "Engines/Archive/ExtractChunked.h"
#include "Engines/Archive/ExtractResult.h"

namespace zm::archive {

class ArchiveProcessingInfo;
class Handle;

enum : std::int32_t {
  EXTRACTOR_IDLE = 0,
  EXTRACTOR_OPENING = 1,
  EXTRACTOR_OPENED = 2,
  EXTRACTOR_EXTRACTING = 3,
  EXTRACTOR_EXTRACTED = 4,
  EXTRACTOR_STOPPING = 5,
  EXTRACTOR_STOPPED = 6,
};

// Replaceable parts, for tests.
struct PatchExtractorSeams {
  ExtractionSeams extraction;
  // Runs in Open once the archive is open, before its items are read.
  std::function<void()> archiveOpened;
};

class PatchExtractor {
 public:
  PatchExtractor();
  explicit PatchExtractor(PatchExtractorSeams seams);
  ~PatchExtractor();
  PatchExtractor(const PatchExtractor&) = delete;
  PatchExtractor& operator=(const PatchExtractor&) = delete;

  // Volumes in order. checkOnly: the content is known to be unpacked
  // already; it is measured, and nothing on disk is looked at.
  ExtractResult Open(const std::vector<String>& volumes, const String& destination, bool checkOnly);
  // In state 2: writes the selected items on the calling thread.
  ExtractResult Extract();
  // Cancels a running Open or Extract, waits for it, and resets to state 0.
  ExtractResult Stop();
  ExtractResult Close() { return Stop(); }

  std::int32_t GetState() const;
  std::uint64_t GetTotalBytes() const;
  // Extracted so far plus what was in place already.
  std::uint64_t GetExtractedBytes() const;

 private:
  class StateGuard;

  // With the lock held.
  void pvt_Reset();
  void pvt_SetState(std::int32_t state);
  std::shared_ptr<ArchiveProcessingInfo> pvt_Info() const;
  ExtractResult pvt_Open(const std::vector<String>& volumes, const String& destination, bool checkOnly,
                         StateGuard& guard);
  ExtractResult pvt_Extract(const std::shared_ptr<ArchiveProcessingInfo>& info, const std::shared_ptr<Handle>& handle,
                            const std::vector<String>& volumes, const String& destination, StateGuard& guard);

  PatchExtractorSeams seams_;
  // Read without the lock by the byte getters (atomically).
  std::shared_ptr<ArchiveProcessingInfo> info_;
  std::shared_ptr<Handle> handle_;
  mutable std::mutex lock_;
  std::condition_variable stateChanged_;
  std::vector<String> volumes_;
  String destination_;
  std::int32_t state_ = EXTRACTOR_IDLE;
};

}  // namespace zm::archive
