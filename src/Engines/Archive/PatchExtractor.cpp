/*
 * Drives a patch extraction through its states: a successful open leads from idle to opened, and
 * extracting leads from there to extracted. Opening reads the item list, skips files already in
 * place and publishes a record with the selection and byte counts; extracting makes the folders
 * and then runs the chunked extraction on that record. The mutex guards the state and the members
 * kept between the two calls, but is not held during the long work, so another thread can stop it
 * or read progress. Stopping cancels the record, waits for the running operation and resets to
 * idle.
 */
#include "Engines/Archive/PatchExtractor.h"

#include <deque>
#include <set>
#include <utility>

#include "Base/Errors/ErrorText.h"
#include "Base/Errors/Exception.h"
#include "Base/Files/BeneathRoot.h"
#include "Base/Files/StageInterruption.h"
#include "Base/Log/Log.h"
#include "Base/Log/VolumeDescription.h"
#include "Engines/Archive/ArchiveProcessingInfo.h"
#include "Engines/Archive/ExtractionLog.h"
#include "Engines/Archive/detail/ExtractionFiles.h"
#include "Engines/Archive/detail/Handle.h"
#include "Engines/Archive/detail/ItemNames.h"
#include "Engines/Archive/detail/SevenZipLibrary.h"

namespace zm::archive {

using namespace detail;

namespace {

ExtractResult Aborted(std::int32_t kind) { return ExtractResult{win32::E_ABORT, kind, String()}; }

// The item's name under the destination; false for an item that may not
// be written (a link, a name leaving the destination).
bool RelativeName(const EXTRACT_ITEM_INFO& item, String& relative) {
  // An empty target path already marks the item as not writable, so the name check runs only for
  // the others.
  return !item.targetPath.empty() && WritableItemName(item.path, item.attributes, item.attributesDefined, relative);
}

// What the destination holds under the item's name is that item: the same
// kind, and for a file the same size. Only verified items ever reach their
// targets, so a file of the right size is the archive's. An item of 4 GiB
// or more is always written again.
bool IsInPlace(const EXTRACT_ITEM_INFO& item, const String& destination) {
  String relative;
  if (!RelativeName(item, relative)) return false;
  utils::BeneathEntry entry;
  try {
    if (!utils::QueryBeneath(destination, relative, &entry)) return false;
  } catch (const Exception&) {
    // A link on the way: the extraction replaces what it can, or fails.
    return false;
  }
  // For a folder its existence is enough; its contents are judged item by item.
  if (item.isDirectory) return entry.kind == utils::BeneathKind::Folder;
  return entry.kind == utils::BeneathKind::File && item.size <= 0xFFFFFFFFull &&
         static_cast<std::uint64_t>(entry.size) == item.size;
}

// Every folder the items need, parents first, beneath the handle's
// destination.
HRESULT CreateFolderStructure(const Handle& handle, const ArchiveProcessingInfo& info) {
  // The set removes duplicates, since many files share a folder, and its order puts a parent such
  // as "data" before "data/maps".
  std::set<String> folders;
  if (const std::shared_ptr<Handle::Items> items = handle.GetItems()) {
    for (const EXTRACT_ITEM_INFO& item : *items) {
      String relative;
      if (RelativeName(item, relative)) {
        if (item.isDirectory) {
          folders.insert(relative);
        } else {
          const auto separator = relative.find_last_of(L'/');
          // "data/maps/a.bin" needs "data/maps"; a file without a separator gives the empty name,
          // which stands for the destination itself.
          folders.insert(separator == String::npos ? String() : relative.substr(0, separator));
        }
      }
      if (info.IsCancelled()) return win32::E_ABORT;
    }
  }
  try {
    for (const String& folder : folders) {
      CreateExtractionFolders(handle.GetDestination(), folder);
      if (info.IsCancelled()) return win32::E_ABORT;
    }
  } catch (const SysException& failure) {
    utils::WriteLog(utils::LOG_ERROR,
                    String::Format(L"patch extraction. Error occured while creation patch folder structure: %s, "
                                   L"error code: %d",
                                   failure.Message(), static_cast<std::int32_t>(failure.GetErrorCode())));
    return win32::HResultFromWin32(failure.GetErrorCode());
  } catch (const Exception& failure) {
    utils::WriteLog(utils::LOG_ERROR,
                    String::Format(L"patch extraction. Error occured while creation patch folder structure: %s, "
                                   L"error code: %d",
                                   failure.Message(), 0));
    return win32::E_FAIL;
  }
  return win32::S_OK;
}

}  // namespace

// Sets the state an operation ends in, on every way out of it: stopped when
// a Stop waits for it, else the final value (idle unless it succeeded).
class PatchExtractor::StateGuard {
 public:
  explicit StateGuard(PatchExtractor& owner) : owner_(owner) {}
  // Takes the mutex, which is not recursive, so the thread leaving the operation must have
  // released it by then. Setting the state here also wakes a waiting Stop, even when the operation
  // ends by an exception.
  ~StateGuard() {
    std::lock_guard<std::mutex> guard(owner_.lock_);
    owner_.pvt_SetState(owner_.state_ == EXTRACTOR_STOPPING ? EXTRACTOR_STOPPED : final_);
  }
  StateGuard(const StateGuard&) = delete;
  StateGuard& operator=(const StateGuard&) = delete;

  void SetFinal(std::int32_t state) { final_ = state; }

 private:
  PatchExtractor& owner_;
  // Idle by default, so that a failed operation leaves the extractor ready for another Open; only
  // the success paths set another value.
  std::int32_t final_ = EXTRACTOR_IDLE;
};

PatchExtractor::PatchExtractor() = default;

PatchExtractor::PatchExtractor(PatchExtractorSeams seams) : seams_(std::move(seams)) {}

// Cancels an operation still running on another thread and waits for its end before the members
// are destroyed.
PatchExtractor::~PatchExtractor() { Stop(); }

// Called with the mutex held, so that a waiting Stop cannot miss the change between testing the
// state and going to sleep.
void PatchExtractor::pvt_SetState(std::int32_t state) {
  state_ = state;
  stateChanged_.notify_all();
}

// Called with the mutex held. The old record is replaced, not cleared, because its cancel flag
// cannot be lowered and a running operation may still hold it.
void PatchExtractor::pvt_Reset() {
  handle_.reset();
  volumes_.clear();
  destination_.clear();
  std::atomic_store(&info_, std::make_shared<ArchiveProcessingInfo>());
  pvt_SetState(EXTRACTOR_IDLE);
}

// Loads the pointer atomically, so progress can be read without the mutex; the stores to it are
// atomic for the same reason.
std::shared_ptr<ArchiveProcessingInfo> PatchExtractor::pvt_Info() const { return std::atomic_load(&info_); }

// Arguments and state are checked before the guard exists, so a rejected call leaves the current
// state untouched. Both rejections return E_ABORT and differ from a real cancel only by their
// kind.
ExtractResult PatchExtractor::Open(const std::vector<String>& volumes, const String& destination, bool checkOnly) {
  if (volumes.empty() || destination.empty()) {
    LogInternalError(L"Invalid input parameters for extractor opening");
    return Aborted(EXTRACT_KIND_CALL);
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (state_ != EXTRACTOR_IDLE) {
      LogInternalError(L"Insufficient state for extractor opening");
      return Aborted(EXTRACT_KIND_CALL);
    }
    pvt_Reset();
    pvt_SetState(EXTRACTOR_OPENING);
  }
  // Created only after the lock above is released, since its destructor locks the same mutex.
  StateGuard guard(*this);
  return pvt_Open(volumes, destination, checkOnly, guard);
}

ExtractResult PatchExtractor::pvt_Open(const std::vector<String>& volumes, const String& destination, bool checkOnly,
                                       StateGuard& guard) {
  // A Stop cancels this one; the run's own record comes at the end.
  const std::shared_ptr<ArchiveProcessingInfo> fresh = pvt_Info();

  auto handle = std::make_shared<Handle>();
  std::int32_t errorClass = OPEN_ERROR_OTHER;
  HRESULT result = handle->Open(volumes, destination, &errorClass);
  if (result != win32::S_OK) return ExtractResult{result, errorClass, String()};
  if (seams_.archiveOpened) seams_.archiveOpened();
  // The handle is not given the record, so a cancel during its calls is noticed only between them.
  if (fresh->IsCancelled()) return Aborted(EXTRACT_KIND_NONE);

  result = handle->ReadExtractInfo();
  if (result != win32::S_OK) return ExtractResult{result, EXTRACT_KIND_ARCHIVE, String()};

  bool solid = false;
  {
    ScopedPropVariant value;
    result = handle->GetArchive()->GetArchiveProperty(kpidSolid, value.get());
    if (result != win32::S_OK) return ExtractResult{result, EXTRACT_KIND_ARCHIVE, String()};
    // An archive that reports no value, or one of another type, counts as not solid.
    solid = value->vt == VT_BOOL && value->boolVal != VARIANT_FALSE;
  }

  std::vector<std::uint32_t> selected;
  std::uint64_t total = 0;
  std::uint64_t present = 0;
  for (const EXTRACT_ITEM_INFO& item : *handle->GetItems()) {
    if (fresh->IsCancelled()) return Aborted(EXTRACT_KIND_NONE);
    // In this mode the disk is not looked at: every file counts as present and nothing is
    // selected.
    if (checkOnly) {
      if (!item.isDirectory) {
        total += item.size;
        present += item.size;
      }
      continue;
    }
    // Folders are tested too, though they are never selected: a folder already there is also a
    // trace of an earlier run.
    const bool inPlace = IsInPlace(item, handle->GetDestination());
    // Something of this archive was unpacked before: an earlier run ended early.
    if (inPlace) utils::NotifyStageInterrupted();
    if (item.isDirectory) continue;
    // With files of 100 and 300 bytes of which the first is in place, the total is 400, the
    // present bytes are 100 and only the second is selected.
    total += item.size;
    if (inPlace) {
      present += item.size;
    } else {
      selected.push_back(item.index);
    }
  }
  if (fresh->IsCancelled()) return Aborted(EXTRACT_KIND_NONE);

  auto info = std::make_shared<ArchiveProcessingInfo>(std::move(selected), solid);
  // The counts are set before the record is published below, so a progress reader never sees it
  // half filled.
  info->SetTotal(total);
  // A solid archive is decoded from its start whatever is selected, and
  // reports progress over all of it.
  if (!solid) info->SetPresent(present);
  {
    // Everything Extract needs is stored under one lock. If a Stop arrived after the last cancel
    // check, the guard still ends in the stopped state and the Stop then resets these members.
    std::lock_guard<std::mutex> lock(lock_);
    std::atomic_store(&info_, info);
    volumes_ = volumes;
    destination_ = destination;
    handle_ = std::move(handle);
  }
  guard.SetFinal(EXTRACTOR_OPENED);
  return ExtractResult();
}

ExtractResult PatchExtractor::Extract() {
  StateGuard guard(*this);
  // Declared after the guard, so it is destroyed first and the mutex is free when the guard's
  // destructor takes it, also when something throws.
  std::unique_lock<std::mutex> lock(lock_);
  if (state_ == EXTRACTOR_OPENED) {
    // The run works on copies taken under the lock, so it can release the mutex and let Stop and
    // the getters in while it extracts.
    const std::shared_ptr<ArchiveProcessingInfo> info = info_;
    const std::shared_ptr<Handle> handle = handle_;
    const std::vector<String> volumes = volumes_;
    const String destination = destination_;
    if (info && handle && !volumes.empty() && !destination.empty()) {
      // Set before unlocking, so that a Stop arriving right after sees a running operation and
      // waits for it.
      pvt_SetState(EXTRACTOR_EXTRACTING);
      lock.unlock();
      return pvt_Extract(info, handle, volumes, destination, guard);
    }
    LogInternalError(L"Internal error while performing extract - insufficient members values while state is correct");
  } else if (state_ != EXTRACTOR_IDLE) {
    LogInternalError(L"Insufficient state for performing extract");
  }
  lock.unlock();
  return Aborted(EXTRACT_KIND_CALL);
}

ExtractResult PatchExtractor::pvt_Extract(const std::shared_ptr<ArchiveProcessingInfo>& info,
                                          const std::shared_ptr<Handle>& handle, const std::vector<String>& volumes,
                                          const String& destination, StateGuard& guard) {
  ExtractResult result;
  // The folders have to exist before the workers write files into them; a failure here ends the
  // run before any item is extracted.
  result.code = CreateFolderStructure(*handle, *info);
  if (result.code != win32::S_OK) {
    result.kind = result.code == win32::E_ABORT ? EXTRACT_KIND_NONE : EXTRACT_KIND_ITEM;
    return result;
  }

  result.code = ExtractChunked(volumes, destination, info, handle, seams_.extraction);
  if (result.code == win32::S_OK) {
    guard.SetFinal(EXTRACTOR_EXTRACTED);
    return result;
  }
  // A cancel is a requested end, so it returns without an error line and without naming an item.
  if (result.code == win32::E_ABORT) return result;

  std::deque<EXTRACT_ITEM_INFO> finished;
  // Taking the results empties the record. The first item with a status other than OK supplies the
  // path and the kind; if there is none, the text stays empty and the kind stays
  // EXTRACT_KIND_NONE.
  info->TakeResults(finished);
  for (const EXTRACT_ITEM_INFO& item : finished) {
    if (item.status == ITEM_STATUS_OK) continue;
    result.text = item.path;
    result.kind = item.status == ITEM_STATUS_DATA_ERROR ? EXTRACT_KIND_ARCHIVE : EXTRACT_KIND_ITEM;
    break;
  }
  utils::WriteLog(utils::LOG_ERROR,
                  String::Format(L"patch extraction. failed archive extraction. (0x%08lx) %s occurred during "
                                 L"extraction \"%s\" from \"%s\" to \"%s\"",
                                 result.code, utils::GetSystemErrorText(result.code), result.text,
                                 DescribeVolumes(volumes), destination));
  return result;
}

// Idle is a success with nothing to do. A second call while the first still waits is refused, so
// only one caller waits and resets.
ExtractResult PatchExtractor::Stop() {
  std::unique_lock<std::mutex> lock(lock_);
  if (state_ == EXTRACTOR_IDLE) return ExtractResult();
  if (state_ == EXTRACTOR_STOPPING || state_ == EXTRACTOR_STOPPED) {
    LogInternalError(L"Multiple stopping called");
    return Aborted(EXTRACT_KIND_CALL);
  }
  // Only a running operation has a guard that will set the stopped state; waiting in the opened or
  // extracted state would never end.
  const bool running = state_ == EXTRACTOR_OPENING || state_ == EXTRACTOR_EXTRACTING;
  pvt_SetState(EXTRACTOR_STOPPING);
  // The mutex is still held, so pvt_Open cannot swap the record between the state change and the
  // cancel.
  if (info_) info_->Cancel();
  // The wait releases the mutex, which the operation's guard needs in order to set the stopped
  // state.
  if (running) stateChanged_.wait(lock, [this] { return state_ == EXTRACTOR_STOPPED; });
  // Done only after the operation has ended, so its handle and record are not dropped from the
  // members while it runs.
  pvt_Reset();
  return ExtractResult();
}

std::int32_t PatchExtractor::GetState() const {
  std::lock_guard<std::mutex> guard(lock_);
  return state_;
}

std::uint64_t PatchExtractor::GetTotalBytes() const {
  const std::shared_ptr<ArchiveProcessingInfo> info = pvt_Info();
  return info ? info->GetTotal() : 0;
}

std::uint64_t PatchExtractor::GetExtractedBytes() const {
  const std::shared_ptr<ArchiveProcessingInfo> info = pvt_Info();
  // Bytes found in place count as done: with 100 of 400 present, progress starts at 100. For a
  // solid archive the present part stays 0, and the extracted bytes alone make up the figure.
  return info ? info->GetExtracted() + info->GetPresent() : 0;
}

}  // namespace zm::archive
