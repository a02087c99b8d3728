#pragma once
// libcurl's process-wide initialisation, counted. The guard holds one use
// for the life of the process and is never destroyed, so libcurl is never
// cleaned up at exit under a transfer that still runs.

#include <cstdint>

#include "Base/Http/HttpLockable.h"

namespace zm::http {

class CurlGlobalGuard : public http_lockable {
 public:
  // Built on first use; lives until the process is gone.
  static CurlGlobalGuard& Instance();

  // Initialises libcurl on the first use; returns the stored result (a CURLcode).
  std::int32_t Acquire();
  // The last use cleans libcurl up; later transfers then fail their set-up.
  void Release();
  std::int32_t GetInitResult() const;

 private:
  CurlGlobalGuard();
  ~CurlGlobalGuard() = delete;

  std::int32_t count_ = 0;
  std::int32_t result_ = 0;
};

// The first call performs libcurl's global initialisation.
std::int32_t GetCurlGlobalInitResult();

}  // namespace zm::http
