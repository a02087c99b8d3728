#pragma once
// The process-wide settings of the archive extraction engine.

#include <cstdint>

namespace zm::archive {

struct ExtractConfig {
  std::int32_t threadCount = 1;
};

// Built on first use (the drive-type detection runs then, once per process,
// on the asking thread) and kept for the life of the process.
const ExtractConfig& GetExtractionSettings();

// Forgets the settings, so that the next use builds them again; tests only.
void ResetExtractionSettingsForTesting();

}  // namespace zm::archive
