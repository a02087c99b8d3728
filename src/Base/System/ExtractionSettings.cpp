/*
 * Builds the extraction configuration on the first request and hands out the same object from then
 * on.
 */
#include "Base/System/ExtractionSettings.h"

#include <algorithm>
#include <mutex>

#include "Base/Files/DriveType.h"

namespace zm::archive {

const ExtractConfig& GetExtractionSettings() {
  static ExtractConfig config;
  static std::once_flag built;
  std::call_once(built, [] {
    // Keeps the count at 1 or more even if the drive query answers 0.
    config.threadCount = std::max<std::int32_t>(1, static_cast<std::int32_t>(utils::GetMaxConcurrencyForDrive()));
  });
  return config;
}

}  // namespace zm::archive
