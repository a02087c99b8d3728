/*
 * Holds the engine's settings in one static object and fills them in on the first request. The
 * mutex is held during the drive detection, so callers arriving meanwhile wait for it and do not
 * repeat it.
 */
#include "Engines/Archive/ExtractionSettings.h"

#include <algorithm>
#include <mutex>

#include "Base/Files/DriveType.h"

namespace zm::archive {

namespace {

struct Settings {
  std::mutex lock;
  bool built = false;
  ExtractConfig config;
};

Settings& TheSettings() {
  static Settings settings;
  return settings;
}

}  // namespace

const ExtractConfig& GetExtractionSettings() {
  Settings& settings = TheSettings();
  std::lock_guard<std::mutex> guard(settings.lock);
  if (!settings.built) {
    // A detected value of 0 or below becomes 1, so there is always at least one worker.
    settings.config.threadCount =
        std::max<std::int32_t>(1, static_cast<std::int32_t>(utils::GetMaxConcurrencyForDrive()));
    // Set last, so that if the detection throws, the next call tries again.
    settings.built = true;
  }
  return settings.config;
}

void ResetExtractionSettingsForTesting() {
  Settings& settings = TheSettings();
  std::lock_guard<std::mutex> guard(settings.lock);
  // References handed out earlier point to this same object and see the default thread count of 1.
  settings.built = false;
  settings.config = ExtractConfig();
}

}  // namespace zm::archive
