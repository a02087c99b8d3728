#pragma once
// The callback handed to the library while it opens an archive. Encrypted
// archives are not supported: a password is never given.

#include "Engines/Archive/detail/LibraryBoundary.h"

namespace zm::archive {

class ArchiveOpenCallback final
    : public detail::LibraryObject<ArchiveOpenCallback, detail::IArchiveOpenCallback, detail::ICryptoGetTextPassword> {
 public:
  detail::HRESULT SetTotal(const std::uint64_t* files, const std::uint64_t* bytes) override;
  detail::HRESULT SetCompleted(const std::uint64_t* files, const std::uint64_t* bytes) override;
  detail::HRESULT CryptoGetTextPassword(detail::BSTR* password) override;

  void* Answer(const detail::Guid& iid);
};

}  // namespace zm::archive
