#pragma once
// One opened archive: all its volumes joined into one input stream for the
// library's archive object, and the list of its items. Several handles of
// one archive share one item list; a handle is used by one thread at a
// time.

#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Text/String.h"
#include "Engines/Archive/ExtractItemInfo.h"
#include "Engines/Archive/detail/ComPtr.h"
#include "Engines/Archive/detail/SevenZipInterfaces.h"

namespace zm::archive {

class ArchiveProcessingInfo;

using detail::HRESULT;

// Error classes of Handle::Open.
enum : std::int32_t {
  OPEN_ERROR_ARCHIVE = 1,  // the archive itself is at fault
  OPEN_ERROR_OTHER = 2,
};

class Handle : public std::enable_shared_from_this<Handle> {
 public:
  using Items = std::vector<EXTRACT_ITEM_INFO>;

  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  virtual ~Handle() = default;

  // Volumes in order; errorClass (may be null) gets OPEN_ERROR_OTHER, or
  // OPEN_ERROR_ARCHIVE when the archive is at fault. Any result but S_OK
  // is a failure (the library answers S_FALSE for "not this format").
  HRESULT Open(const std::vector<String>& volumes, const String& destination, std::int32_t* errorClass);
  // Reads the item list; with another handle, shares its list instead.
  HRESULT ReadExtractInfo();
  HRESULT ReadExtractInfo(const std::shared_ptr<Handle>& other);
  // One run of the library over the indices (ascending). Virtual so that
  // tests can make a run fail the way the library fails.
  virtual HRESULT Extract(const std::vector<std::uint32_t>& indices, const std::weak_ptr<ArchiveProcessingInfo>& info);
  void Close();
  bool IsOpen() const;

  detail::ComPtr<detail::IInArchive> GetArchive() const { return archive_; }
  std::shared_ptr<Items> GetItems() const { return items_; }
  // Ends with one "/".
  const String& GetDestination() const { return destination_; }
  // The last completed-bytes value of the last Extract.
  std::uint64_t GetReportedBytes() const { return reportedBytes_; }

 private:
  detail::ComPtr<detail::IInArchive> archive_;
  std::shared_ptr<Items> items_;
  String destination_;
  std::uint64_t reportedBytes_ = 0;
};

// Fills the record of one item from the archive's properties.
HRESULT ReadItemInfo(detail::IInArchive* archive, std::uint32_t index, const String& destination,
                     EXTRACT_ITEM_INFO& item);

// VT_I4, VT_UI4, VT_I8 and VT_UI8 give their value.
bool PropVariantToUInt64(const detail::PropVariant& value, std::uint64_t& out);

}  // namespace zm::archive
