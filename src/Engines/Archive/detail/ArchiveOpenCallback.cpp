/*
 * Answers the library's questions while an archive is opened: progress reports are accepted and
 * ignored, and a request for a password fails.
 */
#include "Engines/Archive/detail/ArchiveOpenCallback.h"

namespace zm::archive {

using namespace detail;

void* ArchiveOpenCallback::Answer(const Guid& iid) {
  if (iid == IID_IUnknown || iid == IID_IArchiveOpenCallback) return static_cast<IArchiveOpenCallback*>(this);
  if (iid == IID_ICryptoGetTextPassword) return static_cast<ICryptoGetTextPassword*>(this);
  return nullptr;
}

HRESULT ArchiveOpenCallback::SetTotal(const std::uint64_t*, const std::uint64_t*) { return win32::S_OK; }

HRESULT ArchiveOpenCallback::SetCompleted(const std::uint64_t*, const std::uint64_t*) { return win32::S_OK; }

HRESULT ArchiveOpenCallback::CryptoGetTextPassword(BSTR* password) {
  // Nulled before failing, so the library is not left with an unset pointer.
  if (password) *password = nullptr;
  return win32::E_FAIL;
}

}  // namespace zm::archive
