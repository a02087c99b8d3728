/*
 * Carries an archive item from the 7-Zip library's callbacks to its place on disk. For one item
 * the calls must come in the order GetStream, PrepareOperation, SetOperationResult, because the
 * last one finishes the current_, relative_ and open stream that the first one set up. The data
 * goes into a temporary file, which is moved onto the target when the library reports success and
 * deleted otherwise. The run's info and the archive handle are held weakly; a cancelled or
 * vanished info makes the progress and item callbacks answer E_ABORT.
 */
#include "Engines/Archive/detail/ArchiveExtractCallback.h"

#include "Base/Errors/Exception.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Log/Log.h"
#include "Engines/Archive/ArchiveProcessingInfo.h"
#include "Engines/Archive/detail/ExtractionFiles.h"
#include "Engines/Archive/detail/Handle.h"
#include "Engines/Archive/detail/ItemNames.h"

namespace zm::archive {

using namespace detail;

namespace {

void LogExtractError(const String& text) { utils::WriteLog(utils::LOG_ERROR, text); }

// A temporary path as (its folder, its name).
String FolderOf(const String& path) {
  // Cuts at the last separator of either kind: "/t/x/a.tmp" gives "/t/x", and a bare "a.tmp" gives
  // an empty folder. NameOf must cut at the same place, since the two halves are passed on as a
  // pair.
  const auto separator = path.find_last_of(L"/\\");
  return separator == String::npos ? String() : path.substr(0, separator);
}
String NameOf(const String& path) {
  const auto separator = path.find_last_of(L"/\\");
  return separator == String::npos ? path : path.substr(separator + 1);
}

// The result a failed file operation gives the library: a system failure
// its own Windows code, anything else E_FAIL.
HRESULT FailureCode(const Exception& failure) {
  // The pointer form of the cast gives null for other exceptions instead of throwing. A system
  // code is passed on as it is, so a full disk stays the positive number 112; results must be
  // compared with S_OK, not tested for a negative sign.
  const auto* system = dynamic_cast<const SysException*>(&failure);
  return system ? static_cast<HRESULT>(system->GetErrorCode()) : win32::E_FAIL;
}

bool IsSystemFailure(const Exception& failure) { return dynamic_cast<const SysException*>(&failure) != nullptr; }

}  // namespace

ArchiveExtractCallback::~ArchiveExtractCallback() { Reset(); }

void* ArchiveExtractCallback::Answer(const Guid& iid) {
  if (iid == IID_IUnknown || iid == IID_IArchiveExtractCallback) return static_cast<IArchiveExtractCallback*>(this);
  if (iid == IID_ICryptoGetTextPassword) return static_cast<ICryptoGetTextPassword*>(this);
  return nullptr;
}

void ArchiveExtractCallback::Init(const std::weak_ptr<ArchiveProcessingInfo>& info,
                                  const std::weak_ptr<Handle>& handle) {
  Reset();
  // Stored after Reset, which clears both pointers.
  info_ = info;
  handle_ = handle;
}

void ArchiveExtractCallback::Reset() {
  extracting_ = false;
  // Must run before current_ is cleared, because the temporary file is found through
  // current_.tempPath. lastCompleted_ is not touched, so GetLastCompleted still answers after a
  // Reset.
  pvt_DiscardUnfinished();
  current_ = EXTRACT_ITEM_INFO();
  relative_.clear();
  info_.reset();
  handle_.reset();
}

void ArchiveExtractCallback::pvt_DiscardUnfinished() {
  // streamOpen_ marks an item whose file is still being written. pvt_CloseStream clears it, so a
  // file that was closed in the normal way is not deleted here.
  if (!streamOpen_) return;
  pvt_CloseStream();
  // A run that stopped inside an item (a full disk, a cancel) leaves no
  // part of it behind.
  pvt_DeleteTempFile();
}

void ArchiveExtractCallback::pvt_DeleteTempFile() noexcept {
  // Also runs when the callback goes: nothing may leave it.
  try {
    // The inner try logs a failed deletion. Building that log text can itself throw, which the
    // outer catch swallows; without it an exception would end the process, as the method is
    // noexcept.
    try {
      KillExtractionPath(FolderOf(current_.tempPath), NameOf(current_.tempPath));
    } catch (const Exception& failure) {
      LogExtractError(String::Format(L"patch extraction. can't delete file=\"%s\", what=\"%s\", msg=\"%s\" skip it...",
                              current_.tempPath, failure.What(), failure.Message()));
    }
  } catch (...) {
  }
}

void ArchiveExtractCallback::pvt_CloseStream() {
  // Closed explicitly, since the library may still hold its own reference and dropping ours would
  // then leave the file open. outStreamObject_ is a plain pointer to the object outStream_ keeps
  // alive, so it is used before the Reset and nulled after it.
  if (outStreamObject_ && streamOpen_) outStreamObject_->Close();
  outStream_.Reset();
  outStreamObject_ = nullptr;
  streamOpen_ = false;
}

bool ArchiveExtractCallback::pvt_IsCancelled() const {
  const std::shared_ptr<ArchiveProcessingInfo> info = info_.lock();
  // The run's state outlives the run; without it there is nothing to do.
  return !info || info->IsCancelled();
}

HRESULT ArchiveExtractCallback::SetTotal(std::uint64_t) {
  // The total is not used; the call only serves as one more point at which a cancel can stop the
  // library.
  return Guarded([&]() -> HRESULT { return pvt_IsCancelled() ? win32::E_ABORT : win32::S_OK; });
}

HRESULT ArchiveExtractCallback::SetCompleted(const std::uint64_t* completed) {
  return Guarded([&]() -> HRESULT {
    const std::shared_ptr<ArchiveProcessingInfo> info = info_.lock();
    if (!info || info->IsCancelled()) return win32::E_ABORT;
    if (!completed) return win32::S_OK;
    // The library reports a running total, while the info is given the step since the last call:
    // reports of 100 and then 250 add 100 and then 150. A null pointer carries no news and changes
    // nothing.
    info->AddProgress(*completed - lastCompleted_);
    lastCompleted_ = *completed;
    return win32::S_OK;
  });
}

HRESULT ArchiveExtractCallback::GetStream(std::uint32_t index, ISequentialOutStream** stream, std::int32_t askMode) {
  return Guarded([&]() -> HRESULT { return pvt_GetStream(index, stream, askMode); });
}

HRESULT ArchiveExtractCallback::pvt_GetStream(std::uint32_t index, ISequentialOutStream** stream,
                                              std::int32_t askMode) {
  // Cleared first, so that an early return never leaves the library with an old pointer.
  if (stream) *stream = nullptr;
  // An item that never got as far as closing its stream is cleaned up now, before current_ is
  // overwritten and its temporary path lost.
  pvt_DiscardUnfinished();
  current_ = EXTRACT_ITEM_INFO();
  relative_.clear();
  if (pvt_IsCancelled()) return win32::E_ABORT;
  // Other modes write nothing, so they get no stream and touch no file.
  if (askMode != kAskExtract) return win32::S_OK;

  const std::shared_ptr<Handle> handle = handle_.lock();
  const std::shared_ptr<Handle::Items> items = handle ? handle->GetItems() : nullptr;
  // With no handle, or an index past the end, current_ stays blank; its empty targetPath then
  // leads into the refusal below.
  if (items && index < items->size()) current_ = (*items)[index];
  if (current_.targetPath.empty() ||
      !WritableItemName(current_.path, current_.attributes, current_.attributesDefined, relative_)) {
    // Nothing of it reaches the disk, and the run fails with it. (Without a
    // stream the library would take the item as skipped.)
    relative_.clear();
    LogExtractError(String::Format(L"patch extraction. refused item \"%s\": a link or a name outside the destination",
                            current_.path));
    current_.status = ITEM_STATUS_OTHER;
    if (const std::shared_ptr<ArchiveProcessingInfo> info = info_.lock()) info->PushResult(current_);
    return win32::E_FAIL;
  }
  // The handle cannot be null here, because a null one was refused above. The local shared pointer
  // also keeps the referenced destination alive until the method returns.
  const String& destination = handle->GetDestination();

  // For "a/b/c.txt" this creates "a/b" under the destination; for "c.txt" the relative part is
  // empty.
  const auto lastSeparator = relative_.find_last_of(L'/');
  try {
    CreateExtractionFolders(destination, lastSeparator == String::npos ? String() : relative_.substr(0, lastSeparator));
  } catch (const Exception&) {
    // Placing the file reports what matters.
  }
  // A directory gets no stream, so SetOperationResult has nothing to close or move for it and just
  // records the result.
  if (current_.isDirectory) {
    try {
      CreateExtractionFolders(destination, relative_);
    } catch (const Exception&) {
    }
    return win32::S_OK;
  }

  // The old target goes before any data is written. If it cannot be removed, the item ends here
  // with the failure's code.
  if (ExtractionPathExists(destination, relative_)) {
    try {
      KillExtractionPath(destination, relative_);
    } catch (const Exception& failure) {
      LogExtractError(String::Format(L"patch extraction%s can't delete file=\"%s\", what=\"%s\", msg=\"%s\" giving up...",
                              IsSystemFailure(failure) ? L"." : L":", current_.targetPath, failure.What(),
                              failure.Message()));
      return FailureCode(failure);
    }
  }

  const String tempRoot = FolderOf(current_.tempPath);
  const String tempName = NameOf(current_.tempPath);
  // Something may still lie at the temporary path. It has to go before the file is created there,
  // so failing to remove it also ends the item.
  if (ExtractionPathExists(tempRoot, tempName)) {
    try {
      KillExtractionPath(tempRoot, tempName);
    } catch (const Exception& failure) {
      LogExtractError(String::Format(L"patch extraction. can't delete file=\"%s\", what=\"%s\", msg=\"%s\" giving up...",
                              current_.tempPath, failure.What(), failure.Message()));
      return FailureCode(failure);
    }
  }

  const String workingFolder = utils::LauncherPaths::Instance().GetPaths().GetWorkingDirUnc();
  // A file of the same relative name in the working folder is removed too, when such a folder is
  // set. Unlike the two deletions above, a failure here is only logged and the item goes on.
  if (!workingFolder.empty() && ExtractionPathExists(workingFolder, relative_)) {
    try {
      KillExtractionPath(workingFolder, relative_);
    } catch (const Exception& failure) {
      LogExtractError(String::Format(L"patch extraction. can't delete file=\"%s\", what=\"%s\", msg=\"%s\" skip it...",
                              current_.path, failure.What(), failure.Message()));
    }
  }

  platform::FileDescriptor file;
  platform::SystemError error;
  if (!CreateExtractionFile(tempRoot, tempName, file, error)) {
    // A plain Windows code: the caller tells a full disk by it.
    return static_cast<HRESULT>(error.code);
  }
  // The plain pointer is kept for SetMTime and Close, which are called on the concrete class;
  // outStream_ does the owning, and the library receives a reference of its own.
  outStreamObject_ = new COutFileStream(std::move(file));
  outStream_ = ComPtr<IOutStream>(outStreamObject_);
  if (stream) *stream = outStream_.AddRefTo();
  // Set last: from here on the temporary file is this object's to delete until the stream is
  // closed.
  streamOpen_ = true;
  return win32::S_OK;
}

HRESULT ArchiveExtractCallback::PrepareOperation(std::int32_t askMode) {
  return Guarded([&]() -> HRESULT {
    if (pvt_IsCancelled()) return win32::E_ABORT;
    // Remembered for SetOperationResult, which neither records nor moves anything for an item that
    // was merely tested or skipped.
    extracting_ = askMode == kAskExtract;
    return win32::S_OK;
  });
}

HRESULT ArchiveExtractCallback::SetOperationResult(std::int32_t result) {
  return Guarded([&]() -> HRESULT { return pvt_SetOperationResult(result); });
}

HRESULT ArchiveExtractCallback::pvt_SetOperationResult(std::int32_t result) {
  const std::shared_ptr<ArchiveProcessingInfo> info = info_.lock();
  // A cancel returns with the stream still open and marked so; the next GetStream, Reset or the
  // destructor then closes it and deletes the partial file.
  if (!info || info->IsCancelled()) return win32::E_ABORT;
  if (!extracting_) return win32::S_OK;

  // Codes outside the known range are folded into ITEM_STATUS_OTHER, so an unfamiliar one counts
  // as a failure.
  current_.status = result >= kResultOk && result <= kResultCrcError ? result : ITEM_STATUS_OTHER;

  if (outStreamObject_) {
    if (current_.status == ITEM_STATUS_OK) {
      // The time is set through the open descriptor, so this has to come before the close, and the
      // close before the move.
      if (current_.timeDefined) outStreamObject_->SetMTime(current_.modificationTime);
      pvt_CloseStream();
      const HRESULT placed = pvt_PlaceFile();
      if (placed != win32::S_OK) {
        // Closing has already cleared streamOpen_, so pvt_DiscardUnfinished would no longer delete
        // this file.
        pvt_DeleteTempFile();
        return placed;
      }
    } else {
      // A damaged item never replaces its target: the target was removed
      // before writing, so a later run finds it missing and writes it again.
      pvt_CloseStream();
      pvt_DeleteTempFile();
    }
  }

  info->PushResult(current_);
  // The result is recorded before the failure is returned, so the info knows which item was
  // damaged.
  return current_.status != ITEM_STATUS_OK ? win32::E_FAIL : win32::S_OK;
}

HRESULT ArchiveExtractCallback::pvt_PlaceFile() {
  const std::shared_ptr<Handle> handle = handle_.lock();
  if (!handle) return win32::E_FAIL;
  const String& destination = handle->GetDestination();
  try {
    MoveExtractionFile(FolderOf(current_.tempPath), NameOf(current_.tempPath), destination, relative_);
  } catch (const Exception& failure) {
    LogExtractError(String::Format(L"patch extraction. can't move file \"%s\" to \"%s\", what=\"%s\", msg=\"%s\" giving up...",
                            current_.tempPath, current_.targetPath, failure.What(), failure.Message()));
    return FailureCode(failure);
  }
  std::uint32_t mode = 0;
  // Applied to the file at its final place, after the move. Without defined attributes, or when no
  // mode can be drawn from them, the file's mode is left alone.
  if (current_.attributesDefined && ModeFromAttributes(current_.attributes, mode)) {
    SetExtractionFileMode(destination, relative_, mode);
  }
  return win32::S_OK;
}

HRESULT ArchiveExtractCallback::CryptoGetTextPassword(BSTR* password) {
  // The output is nulled so that the library never sees an unset pointer; the failure code then
  // refuses the item's decryption.
  if (password) *password = nullptr;
  return win32::E_FAIL;
}

}  // namespace zm::archive
