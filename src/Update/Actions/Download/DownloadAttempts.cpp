/*
 * Derives source and attempt from the failure count alone, so no other state is kept.
 */
#include "Update/Actions/Download/DownloadAttempts.h"

namespace {

constexpr std::int32_t kFirstSourceAttempts = 5;
constexpr std::int32_t kOtherSourceAttempts = 2;

}  // namespace

// For n = 8, (8 - 5) / 2 + 1 gives index 2, and GetUrlAttempt gives 2.
std::int32_t GetUrlIndex(std::int32_t n) {
  return n < kFirstSourceAttempts ? 0 : (n - kFirstSourceAttempts) / kOtherSourceAttempts + 1;
}

std::int32_t GetUrlAttempt(std::int32_t n) {
  return n < kFirstSourceAttempts ? n + 1 : (n - kFirstSourceAttempts) % kOtherSourceAttempts + 1;
}

std::int32_t GetTotalAttempt(std::int32_t n) { return n + 1; }
