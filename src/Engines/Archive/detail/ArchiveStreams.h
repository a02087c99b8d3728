#pragma once
// The streams the 7-Zip library reads archives from and writes items to:
// one volume file, the volumes of an archive laid end to end, and one
// output file. The system sees reads and writes of at most 4 MiB.

#include <cstdint>
#include <vector>

#include "Base/Text/String.h"
#include "Engines/Archive/detail/ComPtr.h"
#include "Engines/Archive/detail/LibraryBoundary.h"
#include "Platform/Files/FileDescriptor.h"
#include "Platform/Errors/SystemError.h"

namespace zm::archive {

using detail::Guid;
using detail::HRESULT;

constexpr std::uint32_t kMaxSystemTransfer = 4u << 20;

// Seek failures the library may see.
constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
constexpr HRESULT kNegativeSeek = static_cast<HRESULT>(0x80070083u);

// The new position of a seek from position within a stream of length size.
HRESULT SeekTarget(std::int64_t offset, std::uint32_t origin, std::uint64_t position, std::uint64_t size,
                   std::uint64_t& target);

class CInFileStream final : public detail::LibraryObject<CInFileStream, detail::IInStream, detail::IStreamGetSize> {
 public:
  // Read-only; false with the reason when the file cannot be opened.
  bool Open(const String& path, platform::SystemError& error);

  HRESULT Read(void* data, std::uint32_t size, std::uint32_t* processed) override;
  HRESULT Seek(std::int64_t offset, std::uint32_t origin, std::uint64_t* newPosition) override;
  // The file's length; on failure the reason is kept for LastError.
  HRESULT GetSize(std::uint64_t* size) override;

  const platform::SystemError& LastError() const { return lastError_; }

  void* Answer(const Guid& iid);

 private:
  platform::FileDescriptor file_;
  std::uint64_t position_ = 0;
  platform::SystemError lastError_;
};

class CMultiStream final : public detail::LibraryObject<CMultiStream, detail::IInStream> {
 public:
  void Add(detail::ComPtr<detail::IInStream> stream, std::uint64_t size);
  // Lays the sub-streams end to end in the order they were added.
  void Init();

  HRESULT Read(void* data, std::uint32_t size, std::uint32_t* processed) override;
  HRESULT Seek(std::int64_t offset, std::uint32_t origin, std::uint64_t* newPosition) override;

  void* Answer(const Guid& iid);

 private:
  struct Part {
    detail::ComPtr<detail::IInStream> stream;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
  };
  std::vector<Part> parts_;
  std::uint64_t total_ = 0;
  std::uint64_t position_ = 0;
  std::size_t current_ = 0;  // the part the last read ended in
};

class COutFileStream final : public detail::LibraryObject<COutFileStream, detail::IOutStream> {
 public:
  explicit COutFileStream(platform::FileDescriptor file) : file_(std::move(file)) {}

  // Writes everything it is given or fails with the system's error.
  HRESULT Write(const void* data, std::uint32_t size, std::uint32_t* processed) override;
  HRESULT Seek(std::int64_t offset, std::uint32_t origin, std::uint64_t* newPosition) override;
  HRESULT SetSize(std::uint64_t size) override;

  // Only the last-write time: 100 ns units since 1601.
  bool SetMTime(std::uint64_t fileTime);
  // S_OK, the system's error, or E_FAIL when it has none.
  HRESULT Close();
  bool IsOpen() const { return file_.valid(); }

  void* Answer(const Guid& iid);

 private:
  platform::FileDescriptor file_;
};

}  // namespace zm::archive
