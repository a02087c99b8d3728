/*
 * Drives one shared extractor over all packages in two passes: AddPackage opens an archive to
 * measure it and closes it again, and OnRun later opens it a second time to extract it. OnRun
 * belongs to the owner's thread and takes packages from PKG_NEW through PKG_EXTRACTING to
 * PKG_FINISHED by polling the extractor, while pvt_RunExtractor makes the long Extract call on the
 * worker thread. The worker reports failure through unpackFailed_, which decides the success told
 * to the statistics. Packages are to be added before the first step, since sizes are estimated
 * once and AddPackage uses the same extractor.
 */
#include "Update/Actions/Unpack/ActionUnpack.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "Base/Errors/ErrorText.h"
#include "Base/Errors/Exception.h"
#include "Base/Files/FileOperations.h"
#include "Base/Log/Log.h"
#include "Platform/Errors/WindowsErrors.h"
#include "Update/Actions/Foundation/Alerts/FileAlerts.h"
#include "Update/Actions/Foundation/Alerts/UnpackAlerts.h"
#include "Update/Actions/Unpack/UnpackStatistics.h"

namespace {

using zm::archive::ExtractResult;

// The codes of a full disk: as the system gives them, and as an HRESULT.
constexpr zm::win32::HRESULT kHandleDiskFull = 39;
constexpr zm::win32::HRESULT kDiskFull = static_cast<zm::win32::HRESULT>(zm::win32::ERROR_DISK_FULL);
constexpr zm::win32::HRESULT kDiskFullResult = zm::win32::HResultFromWin32(zm::win32::ERROR_DISK_FULL);

void* ContextOf(std::int32_t id) { return unpack_alert::ContextOf(id); }

}  // namespace

ActionUnpack::ActionUnpack(zm::String name) : ActionUnpack(std::move(name), zm::archive::PatchExtractorSeams()) {}

ActionUnpack::ActionUnpack(zm::String name, zm::archive::PatchExtractorSeams seams)
    : Action(std::move(name)), extractor_(std::move(seams)) {
  // The part's unpacking starts for the statistics with the construction, not with the first step;
  // the matching OnPartUnpackFinished comes from OnRun's last step.
  UnpackStatistics::Get().OnPartUnpackStarted();
}

ActionUnpack::~ActionUnpack() {
  // The worker reads a package held in packages_, so it must have ended before the map is cleared.
  pvt_StopExtractor();
  packages_.clear();
  sizesEstimated_ = false;
  unpackFailed_.store(false);
}

std::int32_t ActionUnpack::AddPackage(const std::shared_ptr<zm::PatchInfo::PatchArchive>& archive,
                                      const zm::String& targetFolder, bool checkOnly) {
  auto created = std::make_unique<PKG_INFO>();
  PKG_INFO& package = *created;
  package.id = nextPackageId_++;
  package.name = archive->GetBaseName();
  if (!archive->GetVolumes().empty()) package.firstVolume = archive->GetVolumes().front()->fileName;
  package.packedSize = archive->GetTotalSize();
  package.volumePaths = archive->GetVolumePaths();
  package.targetFolder = targetFolder;
  // Only the pointer moves into the map; the package stays where it is on the heap, so the
  // reference used below remains valid.
  packages_.emplace(package.id, std::move(created));

  const ExtractResult opened = extractor_.Open(package.volumePaths, package.targetFolder, checkOnly);
  // A check-only package is finished from the start, so OnRun passes over it. When it cannot be
  // opened no alert is posted and its id is still returned; its sizes stay 0 until
  // pvt_EstimateSizes.
  if (checkOnly) {
    package.state.Exchange(PKG_FINISHED);
    // Unmeasured, it is estimated at the first step.
    if (opened.code == zm::win32::S_OK) {
      package.totalBytes = extractor_.GetTotalBytes();
      package.extractedBytes = package.totalBytes;
    }
  } else if (opened.code != zm::win32::S_OK) {
    extractor_.Close();
    PostAlert(unpack_extractor_error(opened.kind, ContextOf(package.id), package.name.c_str()));
    return -1;
  } else {
    // Files already in place count as extracted.
    package.totalBytes = extractor_.GetTotalBytes();
    package.extractedBytes = extractor_.GetExtractedBytes();
  }
  // The extractor is closed on every path, because the next AddPackage or OnRun opens the same one
  // again.
  extractor_.Close();
  return package.id;
}

std::uint64_t ActionUnpack::GetPackageSize(std::int32_t id) const {
  const auto found = packages_.find(id);
  return found == packages_.end() ? 0 : found->second->totalBytes;
}

double ActionUnpack::GetProgress() {
  std::uint64_t total = 0;
  std::uint64_t extracted = 0;
  for (const auto& entry : packages_) {
    total += entry.second->totalBytes;
    extracted += entry.second->extractedBytes;
  }
  // Without any measured bytes the progress is 0 rather than a division by zero. Otherwise sizes
  // weigh in: a package with 300 of 300 bytes and one with 100 of 500 give 400 / 800 = 0.5.
  if (total == 0) return 0.0;
  return static_cast<float>(static_cast<double>(extracted) / static_cast<double>(total));
}

void ActionUnpack::pvt_EstimateSizes() {
  // Packed and unpacked size must be both zero or both non-zero. A packed size without an unpacked
  // one marks a package that could not be measured.
  const auto consistent = [](const PKG_INFO& package) {
    return (package.packedSize == 0) == (package.totalBytes == 0);
  };
  std::uint64_t totalSum = 0;
  std::uint64_t packedSum = 0;
  for (const auto& entry : packages_) {
    if (!consistent(*entry.second)) continue;
    totalSum += entry.second->totalBytes;
    packedSum += entry.second->packedSize;
  }
  // Only consistent packages shape the ratio. If they have 100 bytes packed and 250 unpacked, it
  // is 2.5, and an unmeasured package of 41 packed bytes gets floor(102.5) = 102. With nothing to
  // go by, the ratio is 1.0 and the packed size itself is taken.
  const double ratio = packedSum == 0 ? 1.0 : static_cast<double>(totalSum) / static_cast<double>(packedSum);
  for (const auto& entry : packages_) {
    PKG_INFO& package = *entry.second;
    if (consistent(package)) continue;
    // The estimate also counts as extracted, which suits check-only packages. For a package still
    // to be extracted, OnRun overwrites both numbers with the extractor's own.
    const double estimate = std::floor(static_cast<double>(package.packedSize) * ratio);
    package.totalBytes = estimate > 0 ? static_cast<std::uint64_t>(estimate) : 0;
    package.extractedBytes = package.totalBytes;
  }
}

void ActionUnpack::OnRun() {
  if (!sizesEstimated_) {
    pvt_EstimateSizes();
    sizesEstimated_ = true;
  }

  // Stays true when no package is left to run, so an action without packages ends successfully in
  // its first step.
  bool finished = true;
  for (const auto& entry : packages_) {
    PKG_INFO& package = *entry.second;
    if (package.state.Read() == PKG_NEW) {
      UnpackStatistics::Get().BeginPatchUnpack(package.firstVolume);
      if (!pvt_StartExtractor(package)) {
        package.state.Exchange(PKG_FINISHED);
        // The part's unpacking did not succeed, though no extraction ran.
        unpackFailed_.store(true);
        // Leaves finished true, so the action ends in this step and later packages are never
        // started.
        break;
      }
      package.state.Exchange(PKG_EXTRACTING);
    }
    if (package.state.Read() != PKG_EXTRACTING) continue;

    // One running package per step.
    finished = false;
    // The state is read before the byte counts, so counts copied along with EXTRACTOR_EXTRACTED
    // were taken after that state was seen. A state that neither branch below names leaves the
    // package untouched until the next step.
    const std::int32_t state = extractor_.GetState();
    const std::uint64_t total = extractor_.GetTotalBytes();
    const std::uint64_t extracted = extractor_.GetExtractedBytes();
    if (state == zm::archive::EXTRACTOR_IDLE) {
      // The extraction ended without success; its thread posted why.
      pvt_StopExtractor();
      package.state.Exchange(PKG_FINISHED);
      finished = true;
    } else if (state == zm::archive::EXTRACTOR_EXTRACTING || state == zm::archive::EXTRACTOR_EXTRACTED) {
      package.totalBytes = total;
      package.extractedBytes = extracted;
      if (state == zm::archive::EXTRACTOR_EXTRACTED) {
        PostAlert(unpack_complete_alert(ContextOf(package.id), package.name.c_str()));
        package.state.Exchange(PKG_FINISHED);
        // Waits for the worker, so the extractor is free for the next package. As finished is
        // still false, even the last package needs one more step before the action is done.
        pvt_StopExtractor();
        UnpackStatistics::Get().EndPatchUnpack(package.firstVolume);
      }
    }
    break;
  }

  if (finished) {
    // By now the worker of a failed extraction has been waited for, so the value it stored last is
    // the one read here.
    UnpackStatistics::Get().OnPartUnpackFinished(!unpackFailed_.load());
    SetDone();
  }
}

bool ActionUnpack::pvt_StartExtractor(PKG_INFO& package) {
  try {
    zm::utils::SysCreateComplexFolder(package.targetFolder.c_str());
  } catch (const zm::Exception& failure) {
    zm::utils::WriteLog(zm::utils::LOG_ERROR,
                        zm::String::Format(L"install: can't create dir=\"%s\", what=\"%s\", msg=\"%s\"",
                                           package.targetFolder, failure.What(), failure.Message()));
    PostAlert(unpack_extractor_error(zm::archive::EXTRACT_KIND_ITEM, ContextOf(package.id), package.name.c_str()));
    return false;
  }

  // Opened on the owner's thread, so a failure is known before any thread starts; only the
  // extraction itself runs on the worker.
  const ExtractResult opened = extractor_.Open(package.volumePaths, package.targetFolder, false);
  if (opened.code != zm::win32::S_OK) {
    PostAlert(unpack_extractor_error(opened.kind, ContextOf(package.id), package.name.c_str()));
    return false;
  }

  // The thread is waited for before the package or the action goes.
  const PKG_INFO* started = &package;
  extractorThread_.Start([this, started](const WorkerStop&) { pvt_RunExtractor(*started); });
  return true;
}

void ActionUnpack::pvt_StopExtractor() {
  // The extractor is told to stop first, so that Extract can return early; the wait below has no
  // time limit and would otherwise last as long as the extraction.
  extractor_.Stop();
  if (extractorThread_.IsStarted()) extractorThread_.Stop(std::nullopt);
}

void ActionUnpack::pvt_RunExtractor(const PKG_INFO& package) {
  const zm::String name = package.name;
  const zm::String targetFolder = package.targetFolder;
  const std::int32_t id = package.id;

  const ExtractResult result = extractor_.Extract();
  // Success posts nothing here: OnRun announces it when it sees EXTRACTOR_EXTRACTED. An abort
  // raises no alert either, but is marked as interrupted and counts as a failure below.
  switch (result.code) {
    case zm::win32::S_OK: break;
    case zm::win32::E_ABORT: UnpackStatistics::Get().MarkInterrupted(); break;
    case kHandleDiskFull:
    case kDiskFull:
    case kDiskFullResult:
      UnpackStatistics::Get().MarkInterrupted();
      PostAlert(file_disk_full_error(static_cast<std::uint32_t>(result.code)));
      break;
    default:
      UnpackStatistics::Get().MarkInterrupted();
      PostAlert(unpack_file_extract_error(result.kind, ContextOf(id), name.c_str(), result.text.c_str(),
                                          targetFolder.c_str(), zm::utils::GetSystemErrorText(result.code).c_str()));
      break;
  }
  // Stored before the thread ends, so whoever waits for the thread sees it. An aborted extraction
  // sets it too.
  if (result.code != zm::win32::S_OK) unpackFailed_.store(true);
}
