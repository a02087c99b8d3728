/*
 * Encodes by running one or two engines and keeping one diff or a full copy, and decodes with the
 * engine that the diff's extension names. Each call stores its paths in the object, where the
 * helpers and GetErrorText read them later. Only a running decode is published under the lock,
 * which is how GetProgress and Cancel reach it from another thread.
 */
#include "Engines/Keldiff/KeldiffObject.h"

#include <errno.h>
#include <stdio.h>

#include <algorithm>
#include <utility>

#include "Base/Files/NativePath.h"
#include "Engines/Keldiff/ConsoleLine.h"
#include "Engines/Keldiff/EngineFactory.h"
#include "Engines/Keldiff/FileNames.h"
#include "Engines/Keldiff/ResultCodes.h"
#include "Engines/Keldiff/detail/ReplacementFile.h"
#include "Platform/Time/Clock.h"

namespace keldiff {

const wchar_t kFullCopyExtension[] = L"kelfc";
const wchar_t* const kDecodeExtensions[] = {L"rdiff", L"bdiff", L"xdiff", L"xdiff512", kFullCopyExtension};
// Factors on a candidate's size, by its position in the run. The second must be clearly smaller to
// win: against a first diff of 1000 bytes it wins with 624 (998.4 weighted) but not with 625
// (1000).
const double kCandidateWeights[2] = {1.0, 1.6};

namespace {

constexpr int kEncodeBoth = 2;
constexpr int kDefaultMaxPercent = 50;

void Log(bool when, const zm::String& line) {
  if (when) WriteConsoleLine(line);
}

zm::String Decimal(unsigned long long value) { return zm::String::Format(L"%I64u", value); }

// Every candidate but the winner loses its files; all are destroyed.
void DiscardCandidates(std::vector<std::unique_ptr<BaseWrapper>>& candidates, const BaseWrapper* winner) {
  for (auto& candidate : candidates) candidate->DeleteTempFiles(candidate.get() == winner);
  candidates.clear();
}

}  // namespace

EngineSource DefaultEngineSource() { return EngineSource{&CreateEngine, &CreateEngineByIndex}; }

keldiffobj::keldiffobj() : keldiffobj(DefaultEngineSource()) {}

keldiffobj::keldiffobj(EngineSource engines) : engines_(std::move(engines)) {}

keldiffobj::~keldiffobj() = default;

void keldiffobj::SetLibraryFolder(const wchar_t* folder) { libraryFolder_ = zm::String(folder); }

int keldiffobj::EncodeDefault(const wchar_t* source, const wchar_t* target, const wchar_t* diff) {
  return Encode(source, target, diff, kEncodeBoth, 2, 1, kDefaultMaxPercent);
}

// Runs the candidates in turn and stops at the first failure, whose code is returned after
// cleaning up, without a full copy. Success is 0 with a diff kept, or -1 with a full copy made.
int keldiffobj::Encode(const wchar_t* source, const wchar_t* target, const wchar_t* diff, int mode, unsigned count,
                       int verbosity, int maxPercent) {
  if (maxPercent < 0) maxPercent = kDefaultMaxPercent;
  source_ = zm::String(source);
  target_ = zm::String(target);
  diff_ = zm::String(diff);
  Log(verbosity > 0, L" Started encoding process...");

  // Capped at 2, the number of weights and of indexes the factory knows. A single mode runs its
  // one engine whatever the count, even 0.
  const unsigned candidateCount = mode == kEncodeBoth ? std::min(count, 2u) : 1u;
  int result = kResultFullCopy;
  Candidates candidates;
  for (unsigned i = 0; i < candidateCount; ++i) {
    std::unique_ptr<BaseWrapper> engine = engines_.byIndex(libraryFolder_, mode == kEncodeBoth ? static_cast<int>(i) : mode);
    if (!engine) {
      // Earlier candidates have already written their files, so these go before the early return.
      DiscardCandidates(candidates, nullptr);
      return kResultUnknownMethod;
    }
    const zm::String method = engine->GetMethodName();
    Log(verbosity > 1, L" Created " + method + L" encoding method...");
    if (!engine->IsLoaded()) {
      DiscardCandidates(candidates, nullptr);
      return engine->GetLoadError();
    }
    Log(verbosity > 1, L" " + method + L" encoding... ");
    result = engine->RunEncode(source_, target_, diff_);
    // Stored before the result is tested, so that a failed engine's files are removed with the
    // others.
    candidates.push_back(std::move(engine));
    if (result != 0) break;
  }

  const BaseWrapper* winner = nullptr;
  if (result == 0) {
    // The largest unsigned 32-bit value. A size of -1 becomes the same number in the cast below,
    // is not smaller than it, and so cannot win.
    double best = 4294967295.0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const std::uint32_t size = static_cast<std::uint32_t>(candidates[i]->GetDiffSize());
      Log(verbosity > 1, L" " + candidates[i]->GetMethodName() + L" diff size:" + Decimal(size));
      if (best > size * kCandidateWeights[i]) {
        winner = candidates[i].get();
        // The plain size is kept, not the weighted one; with two candidates this matters little,
        // as the first weight is 1.
        best = size;
      }
    }
  }
  // No diff worth keeping (too large, or none measurable) and none made at
  // all (no candidate asked for) both end in the full copy, so that a -1
  // always means that the copy is there.
  const bool noCandidate = candidateCount == 0;
  // A failed run does not enter here, since its result is neither 0 nor a missing candidate.
  if ((result == 0 && (!winner || winner->IsTooLarge(maxPercent))) || noCandidate) {
    Log(verbosity > 0, L" Diff file too large, performing full copy... ");
    result = pvt_FullCopy();
    winner = nullptr;
  }
  Log(verbosity > 1, L" cleaning up all temp files... ");
  // This destroys the engines, so winner must not be used afterwards.
  DiscardCandidates(candidates, winner);
  Log(verbosity > 0, L" Encoding process finished.");
  return result;
}

// Copies the target next to where the diff would be. Success is -1, not 0, so callers must not
// take every nonzero code for a failure.
int keldiffobj::pvt_FullCopy() {
  int error = 0;
  const std::string copy = zm::utils::ToNativePath(diff_ + L"." + kFullCopyExtension);
  if (detail::CopyFileBytes(zm::utils::ToNativePath(target_), copy, &error)) return kResultFullCopy;
  return error == ENOSPC ? kResultDiskFull : kResultIoError;
}

int keldiffobj::DecodeQuiet(const wchar_t* source, const wchar_t* target, const wchar_t* diff) {
  return Decode(source, target, diff, 0);
}

// The paths are stored first, so that even an early failure can be quoted by GetErrorText.
int keldiffobj::Decode(const wchar_t* source, const wchar_t* target, const wchar_t* diff, int verbosity) {
  source_ = zm::String(source);
  target_ = zm::String(target);
  diff_ = zm::String(diff);
  const zm::String extension = GetExtension(diff_);
  // Empty when the diff path is empty or ends with a dot; a path without a dot comes back whole
  // and fails later as an unknown name.
  if (extension.empty()) return kResultUnknownMethod;

  // A full copy needs no source and no engine. The rename uses up the diff file, so the same
  // decode cannot be repeated.
  if (extension == kFullCopyExtension) {
    // Renamed over the target, so a failed rename leaves the old file.
    if (::rename(zm::utils::ToNativePath(diff_).c_str(), zm::utils::ToNativePath(target_).c_str()) == 0) {
      return kResultSuccess;
    }
    // Other errors, such as a missing file, give the code whose text also covers "diff file not
    // found".
    return errno == EACCES || errno == EPERM ? kResultIoError : kResultUnknownMethod;
  }

  std::unique_ptr<BaseWrapper> engine = engines_.byName(extension, libraryFolder_);
  if (!engine) return kResultUnknownMethod;
  Log(verbosity > 0, L" Started decoding process...");
  if (!engine->IsLoaded()) return engine->GetLoadError();
  Log(verbosity > 1, L" Decoder created, starting...");

  const int result = pvt_DecodeWith(*engine);
  if (verbosity > 0) {
    if (result == 0) {
      WriteConsoleLine(L"Decoding finished successfully in " + Decimal(engine->GetElapsedMs()) + L"  ms");
    } else {
      WriteConsoleLine(zm::String::Format(L"Decoding failed with error code :%d", result));
    }
  }
  // The engine may go here because pvt_DecodeWith has already withdrawn it from running_.
  engine.reset();
  Log(verbosity > 0, L" Decoding process finished.");
  return result;
}

// Decodes into the temporary output and commits it only on result 0, so a failed or cancelled run
// skips the replacement. A file that cannot be created or committed gives 300 plus the error
// number: error 13 gives 313.
int keldiffobj::pvt_DecodeWith(BaseWrapper& engine) {
  // The engine writes a new file beside the target, which replaces the
  // target only once it is complete.
  const std::string target = zm::utils::ToNativePath(target_);
  detail::ReplacementFile output;
  int error = 0;
  if (!output.Create(target, &error)) return OpenFailure(kResultDestinationOpen, error);

  // Published just for the run itself; outside it GetProgress reports false and Cancel has no
  // effect.
  pvt_Publish(&engine);
  int result = engine.RunDecode(source_, zm::utils::FromNativePath(output.path()), StripExtension(diff_));
  pvt_Publish(nullptr);
  if (result == 0 && !output.Commit(zm::utils::ToNativePath(source_), &error)) {
    result = OpenFailure(kResultDestinationOpen, error);
  }
  return result;
}

// Waits for a GetProgress or Cancel in progress, so once null is published no other thread still
// uses the engine.
void keldiffobj::pvt_Publish(BaseWrapper* engine) {
  std::lock_guard<std::mutex> lock(runningLock_);
  running_ = engine;
}

// When false is returned, percent is left untouched; otherwise it must not be null.
bool keldiffobj::GetProgress(int* percent) {
  std::lock_guard<std::mutex> lock(runningLock_);
  if (!running_) return false;
  *percent = running_->GetProgress();
  return true;
}

void keldiffobj::Cancel() {
  std::lock_guard<std::mutex> lock(runningLock_);
  if (running_) running_->Cancel();
}

// Quotes the paths of the latest call, so ask before starting another one. "IO error" needs 9
// characters: a capacity of 5 receives "IO e" with its terminator, and length becomes 9. When the
// text fits, length stays as given.
void keldiffobj::GetErrorText(int code, wchar_t* buffer, int* length) {
  if (!length) return;
  const zm::String text = ResultText(code, source_, target_, diff_);
  const int needed = static_cast<int>(text.size()) + 1;
  if (!buffer) {
    *length = needed;
    return;
  }
  // Never past the capacity given: a short buffer gets the text cut, and
  // the length needed.
  if (*length <= 0) {
    *length = needed;
    return;
  }
  const std::size_t copied = std::min<std::size_t>(text.size(), static_cast<std::size_t>(*length - 1));
  std::copy_n(text.begin(), copied, buffer);
  buffer[copied] = L'\0';
  if (copied < text.size()) *length = needed;
}

}  // namespace keldiff
