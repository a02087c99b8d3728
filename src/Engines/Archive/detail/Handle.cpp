/*
 * Opens a multi-volume 7z archive through the library, reads its item records and runs extractions
 * over chosen indices. Open joins the volumes into one stream and keeps the archive object once
 * all its checks have passed. ReadExtractInfo must follow, because Extract refuses to run without
 * an item list. Opening again closes the previous archive and drops the list, so the list has to
 * be read anew. Close returns the handle to its empty state.
 */
#include "Engines/Archive/detail/Handle.h"

#include "Base/Errors/ErrorText.h"
#include "Base/Files/RelativePath.h"
#include "Base/Files/SafeFileOperations.h"
#include "Base/Log/Log.h"
#include "Base/Log/VolumeDescription.h"
#include "Engines/Archive/ExtractionLog.h"
#include "Engines/Archive/detail/ArchiveExtractCallback.h"
#include "Engines/Archive/detail/ArchiveOpenCallback.h"
#include "Engines/Archive/detail/ArchiveStreams.h"
#include "Engines/Archive/detail/ItemNames.h"
#include "Engines/Archive/detail/LibraryText.h"
#include "Engines/Archive/detail/SevenZipLibrary.h"

namespace zm::archive {

using namespace detail;

namespace {

void LogError(const String& text) { utils::WriteLog(utils::LOG_ERROR, text); }

}  // namespace

// Signed values are widened with their sign, so a VT_I4 of -1 becomes 0xFFFFFFFFFFFFFFFF. For
// other types out stays untouched.
bool PropVariantToUInt64(const PropVariant& value, std::uint64_t& out) {
  switch (value.vt) {
    case VT_I4: out = static_cast<std::uint64_t>(static_cast<std::int64_t>(value.lVal)); return true;
    case VT_UI4: out = value.ulVal; return true;
    case VT_I8: out = static_cast<std::uint64_t>(value.hVal); return true;
    case VT_UI8: out = value.uhVal; return true;
    default: return false;
  }
}

// Each property follows one pattern: the expected type is stored, VT_EMPTY keeps the default, and
// another type fails the whole item. The variant is cleared before it serves the next property.
HRESULT ReadItemInfo(IInArchive* archive, std::uint32_t index, const String& destination, EXTRACT_ITEM_INFO& item) {
  item = EXTRACT_ITEM_INFO();
  item.index = index;
  ScopedPropVariant value;

  HRESULT result = archive->GetProperty(index, kpidPath, value.get());
  if (result != win32::S_OK) return result;
  if (value->vt == VT_BSTR) {
    item.path = FromLibraryText(value->bstrVal);
  } else if (value->vt != VT_EMPTY) {
    return win32::E_FAIL;
  }
  value.Clear();

  result = archive->GetProperty(index, kpidAttrib, value.get());
  if (result != win32::S_OK) return result;
  if (value->vt == VT_UI4) {
    item.attributes = value->ulVal;
    item.attributesDefined = true;
  } else if (value->vt != VT_EMPTY) {
    return win32::E_FAIL;
  }
  value.Clear();

  result = archive->GetProperty(index, kpidIsDir, value.get());
  if (result != win32::S_OK) return result;
  if (value->vt == VT_BOOL) {
    item.isDirectory = value->boolVal != VARIANT_FALSE;
  } else if (value->vt != VT_EMPTY) {
    return win32::E_FAIL;
  }
  value.Clear();

  result = archive->GetProperty(index, kpidMTime, value.get());
  if (result != win32::S_OK) return result;
  if (value->vt == VT_FILETIME) {
    // The two 32-bit halves form one 64-bit count: high 1 and low 5 give 4294967301.
    item.modificationTime = (static_cast<std::uint64_t>(value->filetime.high) << 32) | value->filetime.low;
    item.timeDefined = true;
  } else if (value->vt != VT_EMPTY) {
    return win32::E_FAIL;
  }
  value.Clear();

  result = archive->GetProperty(index, kpidSize, value.get());
  if (result != win32::S_OK) return result;
  // Unsigned types of each width are accepted here; signed ones fail the item, unlike in
  // PropVariantToUInt64.
  switch (value->vt) {
    case VT_UI1: item.size = value->bVal; break;
    case VT_UI2: item.size = value->uiVal; break;
    case VT_UI4: item.size = value->ulVal; break;
    case VT_UI8: item.size = value->uhVal; break;
    case VT_EMPTY: break;
    default: return win32::E_FAIL;
  }
  value.Clear();

  // Names that would leave the destination and links get no place on disk.
  String relative;
  // A refused name still yields S_OK, just without target and temporary path. The item keeps its
  // place, so a position in the list equals the archive index, which ExtractJobQueue::SizeOf
  // relies on.
  if (WritableItemName(item.path, item.attributes, item.attributesDefined, relative)) {
    // Plain concatenation: destination must already end with a separator, as Open arranges.
    item.targetPath = destination + relative;
    item.tempPath = utils::MakeTempFilePath(item.targetPath);
  }
  return win32::S_OK;
}

HRESULT Handle::Open(const std::vector<String>& volumes, const String& destination, std::int32_t* errorClass) {
  // Set up front, so that the early returns need not touch it; it changes once the archive itself
  // is rejected.
  if (errorClass) *errorClass = OPEN_ERROR_OTHER;
  if (!SevenZipLibrary::Instance().Load(kSevenZipLibraryName)) {
    LogError(String::Format(L"patch extraction. failed %s library loading", kSevenZipLibraryName));
    return win32::E_FAIL;
  }
  // Comes after the library load, so a failed load leaves an archive opened earlier in place.
  // Later failures leave the handle closed.
  Close();
  const String description = DescribeVolumes(volumes);
  if (destination.empty() || volumes.empty()) {
    LogInternalError(String::Format(L"invalid path received src:%s dest:%s", description, destination));
    return win32::E_FAIL;
  }

  ComPtr<IInArchive> archive;
  HRESULT result = SevenZipLibrary::Instance().CreateObject(&CLSID_Format7z, &IID_IInArchive,
                                                            reinterpret_cast<void**>(archive.Receive()));
  if (result != win32::S_OK || !archive) {
    LogInternalError(L"failed to create 7z Archive object");
    // S_OK with a null object is also a failure and must not be returned as success.
    return result != win32::S_OK ? result : win32::E_FAIL;
  }

  ComPtr<CMultiStream> joined(new CMultiStream);
  std::uint64_t total = 0;
  for (const String& volume : volumes) {
    ComPtr<CInFileStream> stream(new CInFileStream);
    platform::SystemError error;
    std::uint64_t size = 0;
    bool opened = stream->Open(volume, error);
    if (opened && stream->GetSize(&size) != win32::S_OK) {
      error = stream->LastError();
      opened = false;
    }
    if (!opened) {
      LogError(String::Format(L"patch extraction. failed reading archive: %s, error reading volume: %s, err: %S, "
                              L"err code: %d",
                              description, volume, error.text, static_cast<std::int32_t>(error.code)));
      return win32::HResultFromWin32(error.code);
    }
    total += size;
    // The new ComPtr takes its own reference, so the stream can outlive the local pointer of this
    // loop pass. The order of the Add calls is the order of the volumes.
    joined->Add(ComPtr<IInStream>(stream.get()), size);
  }
  joined->Init();

  ComPtr<ArchiveOpenCallback> callback(new ArchiveOpenCallback);
  result = archive->Open(joined.get(), nullptr, callback.get());
  if (result != win32::S_OK) {
    if (errorClass) *errorClass = OPEN_ERROR_ARCHIVE;
    LogError(String::Format(L"patch extraction. failed 7z archive opening: %s, err: 0x%08lx; %s", description, result,
                            utils::GetSystemErrorText(result)));
    return result;
  }

  // Catches an incomplete set of volumes: sizes of 100, 100 and 50 give a total of 250, and a
  // declared 300 is then refused with S_FALSE. When the archive gives no usable size, the check is
  // skipped.
  ScopedPropVariant physical;
  std::uint64_t declared = 0;
  if (archive->GetArchiveProperty(kpidPhySize, physical.get()) == win32::S_OK &&
      PropVariantToUInt64(*physical, declared) && declared != total) {
    if (errorClass) *errorClass = OPEN_ERROR_ARCHIVE;
    LogError(String::Format(L"patch extraction. failed 7z archive opening: %s, declared physical size = %I64u, "
                            L"actual archive size = %I64u",
                            description, declared, total));
    // The archive is still held by the local pointer alone, so Handle::Close would not reach it.
    archive->Close();
    return win32::S_FALSE;
  }

  // The members are set after the last check, so a failed open never leaves a half-opened archive
  // here.
  archive_ = archive;
  destination_ = destination;
  // Trailing separators are reduced to one: "out//" becomes "out/".
  destination_.TrimRight(L"\\/");
  destination_ += L'/';
  return win32::S_OK;
}

HRESULT Handle::ReadExtractInfo() { return ReadExtractInfo(nullptr); }

HRESULT Handle::ReadExtractInfo(const std::shared_ptr<Handle>& other) {
  if (!archive_) {
    LogInternalError(L"Read extract info called when archive is empty");
    return win32::E_FAIL;
  }
  if (other) {
    // The records carry target paths built from the other handle's destination, so both handles
    // must be opened on the same archive and destination. If the other has no list yet, this one
    // gets none either.
    items_ = other->items_;
    return win32::S_OK;
  }
  std::uint32_t count = 0;
  HRESULT result = archive_->GetNumberOfItems(&count);
  if (result != win32::S_OK) {
    LogInternalError(L"Failed getting number of items from 7z archive");
    return result;
  }
  // Built aside and published when complete; a failure midway leaves items_ as it was.
  auto items = std::make_shared<Items>();
  items->reserve(count);
  for (std::uint32_t index = 0; index < count; ++index) {
    EXTRACT_ITEM_INFO item;
    result = ReadItemInfo(archive_.get(), index, destination_, item);
    if (result != win32::S_OK) {
      LogInternalError(L"Failed acquiring params from 7z archive");
      return result;
    }
    items->push_back(std::move(item));
  }
  items_ = std::move(items);
  return win32::S_OK;
}

HRESULT Handle::Extract(const std::vector<std::uint32_t>& indices, const std::weak_ptr<ArchiveProcessingInfo>& info) {
  if (!items_ || !archive_) {
    LogInternalError(L"extract called when info or archive is empty");
    return win32::E_FAIL;
  }
  ComPtr<ArchiveExtractCallback> callback(new ArchiveExtractCallback);
  // weak_from_this gives an empty pointer unless a shared_ptr owns this handle.
  callback->Init(info, weak_from_this());
  const HRESULT result = archive_->Extract(indices.empty() ? nullptr : indices.data(),
                                           static_cast<std::uint32_t>(indices.size()), 0, callback.get());
  // Stored after a failed run too, because RequeueUnfinished computes its discount from it.
  reportedBytes_ = callback->GetLastCompleted();
  return result;
}

void Handle::Close() {
  if (archive_) {
    archive_->Close();
    archive_.Reset();
  }
  // Drops this handle's share of the list; other handles keep theirs.
  items_.reset();
  destination_.clear();
  reportedBytes_ = 0;
}

// An archive without an item list does not count as open, and HandleLease would drop such a
// handle.
bool Handle::IsOpen() const { return archive_ && items_; }

}  // namespace zm::archive
