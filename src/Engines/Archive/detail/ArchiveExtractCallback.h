#pragma once
// What the library calls back during one extraction run: for every item it
// prepares the place, hands out the stream of its temporary file, and
// afterwards puts the finished file onto its target. It passes the
// library's progress on and stops the library once the run is cancelled.
// One object per run, used by the one worker that runs it.

#include <cstdint>
#include <memory>

#include "Engines/Archive/ExtractItemInfo.h"
#include "Engines/Archive/detail/ArchiveStreams.h"
#include "Engines/Archive/detail/ComPtr.h"
#include "Engines/Archive/detail/LibraryBoundary.h"

namespace zm::archive {

class ArchiveProcessingInfo;
class Handle;

class ArchiveExtractCallback final
    : public detail::LibraryObject<ArchiveExtractCallback, detail::IArchiveExtractCallback,
                                   detail::ICryptoGetTextPassword> {
 public:
  ArchiveExtractCallback() = default;
  ~ArchiveExtractCallback();

  void Init(const std::weak_ptr<ArchiveProcessingInfo>& info, const std::weak_ptr<Handle>& handle);
  void Reset();
  std::uint64_t GetLastCompleted() const { return lastCompleted_; }

  HRESULT SetTotal(std::uint64_t total) override;
  HRESULT SetCompleted(const std::uint64_t* completed) override;
  HRESULT GetStream(std::uint32_t index, detail::ISequentialOutStream** stream, std::int32_t askMode) override;
  HRESULT PrepareOperation(std::int32_t askMode) override;
  HRESULT SetOperationResult(std::int32_t result) override;
  HRESULT CryptoGetTextPassword(detail::BSTR* password) override;

  void* Answer(const detail::Guid& iid);

 private:
  bool pvt_IsCancelled() const;
  HRESULT pvt_GetStream(std::uint32_t index, detail::ISequentialOutStream** stream, std::int32_t askMode);
  HRESULT pvt_SetOperationResult(std::int32_t result);
  void pvt_CloseStream();
  // Closes the stream of an item that did not finish and deletes its file.
  void pvt_DiscardUnfinished();
  void pvt_DeleteTempFile() noexcept;
  // Puts the finished temporary file onto the target; S_OK or the failure.
  HRESULT pvt_PlaceFile();

  std::weak_ptr<ArchiveProcessingInfo> info_;
  std::weak_ptr<Handle> handle_;
  bool extracting_ = false;
  EXTRACT_ITEM_INFO current_;
  // The current item's name under the destination; empty when the item may
  // not be written.
  String relative_;
  COutFileStream* outStreamObject_ = nullptr;
  detail::ComPtr<detail::IOutStream> outStream_;
  bool streamOpen_ = false;
  std::uint64_t lastCompleted_ = 0;
};

}  // namespace zm::archive
