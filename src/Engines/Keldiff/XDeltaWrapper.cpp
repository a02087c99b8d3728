/*
 * Turns encode and decode requests into argument vectors for XDeltaCommandLine and its exit status
 * into result codes. The real paths travel beside the vector as wide names, so the "1" words only
 * fill the file positions. During a decode the front end updates decodeProgress_, which
 * GetProgress sets against decodeTotal_, and it watches the cancel flag it was given by pointer.
 */
#include "Engines/Keldiff/XDeltaWrapper.h"

#include <errno.h>

#include <utility>

#include "Base/Files/NativePath.h"
#include "Engines/Keldiff/FileNames.h"
#include "Engines/Keldiff/ResultCodes.h"
#include "Engines/Keldiff/XDeltaCommandLine.h"
#include "Engines/Keldiff/Coder/ByteFiles.h"
#include "Engines/Keldiff/Coder/SharedWord.h"
#include "Platform/Time/Clock.h"
#include "Platform/Files/FileDescriptor.h"

namespace keldiff {

namespace {

constexpr int kOutOfMemory = 12;

// 0 when the file opens for reading, else base + the error number.
int CheckReadable(const zm::String& path, int base) {
  zm::platform::FileDescriptor file(detail::OpenForReading(zm::utils::ToNativePath(path)));
  return file.valid() ? 0 : OpenFailure(base, errno);
}

}  // namespace

xDeltaWrapper::xDeltaWrapper(std::string sourceWindowOption, zm::String methodName)
    : sourceWindowOption_(std::move(sourceWindowOption)), methodName_(std::move(methodName)) {}

int xDeltaWrapper::Decode(const zm::String& source, const zm::String& target, const zm::String& diff) {
  // Cleared before the total changes, so the old count is never paired with the new total.
  StoreSharedWord(&decodeProgress_, 0u);
  decodeTotal_ = static_cast<std::int64_t>(GetFileSize(source)) + GetFileSize(diff);
  SetOutputFile(target);
  const std::uint32_t start = zm::platform::TickCount();
  // Exactly ten entries, as the front end expects. The first "1" belongs to -s, the next two are
  // input and output.
  const char* const argv[] = {"", "-q", "-W16777216", "-f", sourceWindowOption_.c_str(), "-d", "-s", "1", "1", "1"};
  const int result = XDeltaCommandLine(argv, CancelFlag(), &decodeProgress_, source.c_str(), diff.c_str(),
                                       target.c_str());
  SetElapsedMs(zm::platform::TickCount() - start);
  return MapResult(result);
}

int xDeltaWrapper::Encode(const zm::String& source, const zm::String& target, const zm::String& diff) {
  // An unreadable file ends the call before the front end can open the diff.
  int result = CheckReadable(source, kResultSourceOpen);
  if (result == 0) result = CheckReadable(target, kResultDestinationOpen);
  if (result == 0) {
    StoreSharedWord(&encodeProgress_, 0u);
    const char* const argv[] = {"", "-f", "-W16777216", sourceWindowOption_.c_str(), "-0", "-e", "-s", "1", "1", "1"};
    // An encode's input is the target and its output the diff, the reverse of a decode.
    result = XDeltaCommandLine(argv, CancelFlag(), &encodeProgress_, source.c_str(), target.c_str(), diff.c_str());
    if (result == 0) {
      SetDiffFile(diff);
      MeasureRatio(diff, target);
    }
  }
  return MapResult(result);
}

int xDeltaWrapper::GetProgress() const { return DecodePercent(LoadSharedWord(&decodeProgress_), decodeTotal_); }

int xDeltaWrapper::MapResult(int code) const {
  if (code == 0) return kResultSuccess;
  // A cancelled decode returns the same code as a corrupt one, so this test must precede the
  // switch. Success is tested earlier still: a run that finished despite a late cancel counts as
  // done.
  if (IsCancelled()) return kResultCanceled;
  switch (code) {
    case kXDeltaInvalidInput: return kResultCorrupt;
    case kXDeltaDiskFull: return kResultDiskFull;
    case kOutOfMemory: return kResultOutOfMemory;
    default: return kResultIoError;
  }
}

}  // namespace keldiff
