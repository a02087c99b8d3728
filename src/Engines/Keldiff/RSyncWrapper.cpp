/*
 * Makes and applies rsync diffs through two functions looked up in a library when the object is
 * built. Callers check IsLoaded before Encode or Decode, as both call the function pointers
 * unchecked. Each run hands the library a progress word and the cancel flag, which other threads
 * may use meanwhile.
 */
#include "Engines/Keldiff/RSyncWrapper.h"

#include <stdio.h>
#include <unistd.h>

#include <utility>

#include "Base/Files/NativePath.h"
#include "Engines/Keldiff/ConsoleLine.h"
#include "Engines/Keldiff/FileNames.h"
#include "Engines/Keldiff/ResultCodes.h"
#include "Engines/Keldiff/Coder/SharedWord.h"
#include "Platform/Time/Clock.h"

namespace keldiff {

const wchar_t rSyncWrapper::kLibraryName[] = L"librsync.dll";
const wchar_t rSyncWrapper::kSignatureExtension[] = L".sig";

rSyncWrapper::rSyncWrapper(const zm::String& libraryFolder, zm::String methodName, int blockLength, int strongLength)
    : blockLength_(blockLength), strongLength_(strongLength), methodName_(std::move(methodName)) {
  if (!library_.Load(libraryFolder + kLibraryName)) {
    WriteConsoleLine(L"librsync.dll was not found");
    return;
  }
  makePatch_ = reinterpret_cast<RsyncMakePatch>(library_.Function("makePatch"));
  applyPatch_ = reinterpret_cast<RsyncApplyPatch>(library_.Function("applyPatch"));
  // One function without the other is useless here, so both pointers are cleared before the
  // library they point into is unloaded.
  if (!makePatch_ || !applyPatch_) {
    WriteConsoleLine(L"rsync was not loaded correctly");
    makePatch_ = nullptr;
    applyPatch_ = nullptr;
    library_.Unload();
    return;
  }
  loaded_ = true;
}

int rSyncWrapper::GetLoadError() const { return kResultRsyncMissing; }

int rSyncWrapper::Decode(const zm::String& source, const zm::String& target, const zm::String& diff) {
  const std::uint32_t start = zm::platform::TickCount();
  StoreSharedWord(&decodeProgress_, 0);
  // The library counts diff bytes read plus source bytes copied, hence the sum: 1000 and 200 give
  // 1200. It is an estimate, since source parts may be copied repeatedly or not at all. Adding in
  // 64 bits avoids overflow.
  decodeTotal_ = static_cast<std::int64_t>(GetFileSize(source)) + GetFileSize(diff);
  int result = applyPatch_(source.c_str(), target.c_str(), diff.c_str(), &decodeProgress_, CancelFlag());
  if (result == 0) {
    // A cancel that arrives too late to stop the library still counts, and the nonzero result
    // keeps the target from being replaced.
    if (IsCancelled()) result = kResultCanceled;
    SetElapsedMs(zm::platform::TickCount() - start);
  }
  SetOutputFile(target);
  return MapResult(result);
}

int rSyncWrapper::Encode(const zm::String& source, const zm::String& target, const zm::String& diff) {
  // Set before the call, so DeleteTempFiles finds the signature file after a failed run too.
  signatureFile_ = diff + kSignatureExtension;
  StoreSharedWord(&encodeProgress_, 0);
  int result = makePatch_(source.c_str(), target.c_str(), diff.c_str(), signatureFile_.c_str(), blockLength_,
                          strongLength_, &encodeProgress_, CancelFlag());
  if (result == 0) {
    // An empty (or unreadable) source makes no diff worth having.
    if (GetFileSize(source) == 0) {
      result = kResultSourceOpen;
    } else {
      MeasureRatio(diff, target);
    }
  }
  SetDiffFile(diff);
  return MapResult(result);
}

void rSyncWrapper::DeleteTempFiles(bool keepDiff) {
  // A kept diff of any block length is stored as an "rdiff" file.
  if (keepDiff) {
    // Decode's extension list has "rdiff" but not the block length variants, so "a.rdiff512"
    // becomes "a.rdiff".
    const zm::String kept = StripExtension(GetDiffFile()) + L".rdiff";
    ::rename(zm::utils::ToNativePath(GetDiffFile()).c_str(), zm::utils::ToNativePath(kept).c_str());
  }
  if (!signatureFile_.empty()) ::unlink(zm::utils::ToNativePath(signatureFile_).c_str());
  BaseWrapper::DeleteTempFiles(keepDiff);
}

int rSyncWrapper::GetProgress() const {
  // Read as unsigned, because two files near 2 GiB can carry the count past the signed range.
  return DecodePercent(static_cast<std::uint32_t>(LoadSharedWord(&decodeProgress_)), decodeTotal_);
}

}  // namespace keldiff
