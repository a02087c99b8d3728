#include "Base/Http/CurlGlobalGuard.h"

#include <curl/curl.h>

namespace zm::http {

// Never destroyed: a transfer that outlives the exit's destructors still
// finds the guard, and libcurl is never cleaned up under it.
CurlGlobalGuard& CurlGlobalGuard::Instance() {
  static CurlGlobalGuard* const guard = new CurlGlobalGuard();
  return *guard;
}

CurlGlobalGuard::CurlGlobalGuard() { Acquire(); }

std::int32_t CurlGlobalGuard::Acquire() {
  scoped_lock lock(mutex());
  if (count_ == 0) result_ = curl_global_init(CURL_GLOBAL_ALL);
  ++count_;
  return result_;
}

void CurlGlobalGuard::Release() {
  scoped_lock lock(mutex());
  if (count_ == 0) return;
  if (count_ == 1) {
    curl_global_cleanup();
    result_ = CURLE_FAILED_INIT;
  }
  --count_;
}

std::int32_t CurlGlobalGuard::GetInitResult() const {
  scoped_lock lock(mutex());
  return result_;
}

std::int32_t GetCurlGlobalInitResult() { return CurlGlobalGuard::Instance().GetInitResult(); }

}  // namespace zm::http
