#pragma once
// Extracts the selected items of an opened archive with several workers:
// one archive handle per worker, the items split into chunks of about equal
// size (one chunk for a solid archive), and the chunks handed to whichever
// worker is free. A chunk that runs out of memory while other handles are
// active goes back to the queue without its finished items, and its handle
// is retired.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Base/Text/String.h"
#include "Platform/Errors/WindowsErrors.h"

namespace zm::archive {

class ArchiveProcessingInfo;
class Handle;

// The first handle was opened with the same volumes and destination and has
// read its item list. S_OK when every chunk was extracted; E_FAIL for
// invalid arguments; E_ABORT after a cancel; otherwise the first failure: a
// result of the library, E_OUTOFMEMORY when no handle could be retired, or
// the plain Windows code an item's file operation gave (such as 112).
win32::HRESULT ExtractChunked(const std::vector<String>& volumes, const String& destination,
                              const std::weak_ptr<ArchiveProcessingInfo>& info, const std::shared_ptr<Handle>& first);

// Replaceable parts of a run, for tests and benchmarks.
struct ExtractionSeams {
  // Workers of a non-solid archive; 0 takes the extraction settings.
  std::int32_t threadCount = 0;
  // Opens one more handle sharing the first one's item list; S_OK or the
  // failure. Empty: a plain handle.
  std::function<win32::HRESULT(const std::vector<String>& volumes, const String& destination,
                               const std::shared_ptr<Handle>& first, std::shared_ptr<Handle>& out)>
      openAdditionalHandle;
};

win32::HRESULT ExtractChunked(const std::vector<String>& volumes, const String& destination,
                              const std::weak_ptr<ArchiveProcessingInfo>& info, const std::shared_ptr<Handle>& first,
                              const ExtractionSeams& seams);

}  // namespace zm::archive
