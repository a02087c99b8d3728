/*
 * Holds what the diff methods have in common: file names, size ratio, cancel flag and progress.
 * RunEncode and RunDecode build the diff's path and pass control to the derived class's Encode or
 * Decode. The cancel flag is reached through the shared-word functions, as another thread may set
 * it during the run.
 */
#include "Engines/Keldiff/BaseWrapper.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>

#include "Base/Files/FileInfo.h"
#include "Base/Files/NativePath.h"
#include "Engines/Keldiff/FileNames.h"
#include "Engines/Keldiff/ResultCodes.h"
#include "Engines/Keldiff/Coder/SharedWord.h"

namespace keldiff {

namespace {

// One value for the whole process: the base GetProgress returns it whichever object is asked.
std::atomic<int> deltaMaxProgress{0};

void RemoveFile(const zm::String& path) {
  // The result of unlink is ignored, so a file that was never made is no error.
  if (!path.empty()) ::unlink(zm::utils::ToNativePath(path).c_str());
}

}  // namespace

int BaseWrapper::GetDeltaMaxProgress() { return deltaMaxProgress.load(); }
void BaseWrapper::SetDeltaMaxProgress(int percent) { deltaMaxProgress.store(percent); }

// The limit itself still passes: a ratio of 0.5 is too large for 49 percent but not for 50.
bool BaseWrapper::IsTooLarge(int maxPercent) const { return maxPercent < ratio_ * 100.0; }

void BaseWrapper::DeleteTempFiles(bool keepDiff) {
  if (!keepDiff) RemoveFile(diffFile_);
  RemoveFile(outputFile_);
}

int BaseWrapper::GetProgress() const { return GetDeltaMaxProgress(); }

void BaseWrapper::Cancel() { StoreSharedWord(&cancel_, 1); }

bool BaseWrapper::IsCancelled() const { return LoadSharedWord(&cancel_) == 1; }

void BaseWrapper::SetDiffFile(const zm::String& path) {
  diffFile_ = path;
  // Measured once, so the diff must be fully written before this call.
  diffSize_ = GetFileSize(path);
}

void BaseWrapper::MeasureRatio(const zm::String& diff, const zm::String& target) {
  // Whole sizes: the 32-bit ones read -1 from 2 GiB on.
  const double diffSize = static_cast<double>(zm::utils::GetFileSize64(diff.c_str()));
  const double targetSize = static_cast<double>(zm::utils::GetFileSize64(target.c_str()));
  if (targetSize != 0.0) {
    ratio_ = diffSize / targetSize;
  } else {
    // A diff for an empty target counts as infinitely large, so IsTooLarge holds for any limit;
    // two empty files give 0.
    ratio_ = diffSize > 0.0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
}

int BaseWrapper::RunEncode(const zm::String& source, const zm::String& target, const zm::String& base) {
  // RunDecode forms the same path, so both must be given the same stem.
  return Encode(source, target, base + L"." + GetMethodName());
}

int BaseWrapper::RunDecode(const zm::String& source, const zm::String& target, const zm::String& stem) {
  try {
    return Decode(source, target, stem + L"." + GetMethodName());
  } catch (...) {
    return kResultInternalError;
  }
}

int DecodePercent(std::uint32_t done, std::int64_t total) {
  if (total <= 0) return 0;
  // Widened before multiplying, because done * 100 can pass 32 bits. 50 of 200 gives 25; 200 of
  // 200 gives 100, which the next line lowers to 99.
  const std::int64_t percent = static_cast<std::int64_t>(done) * 100 / total;
  return static_cast<int>(std::min<std::int64_t>(percent, 99));
}

}  // namespace keldiff
