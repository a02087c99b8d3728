#pragma once
// What the update-information action tells the statistics collector and asks
// of it. Each call runs under the collector's lock and swallows what the
// collector throws: statistics never stop an update. Tests put a recorder in
// the collector's place.

#include <cstdint>
#include <string>

#include "Base/Text/String.h"

class UpdateInfoStatistics {
 public:
  // Stages of an update whose part record can be marked interrupted.
  static constexpr std::int32_t kDownload = 1;
  static constexpr std::int32_t kInstall = 4;

  virtual ~UpdateInfoStatistics() = default;

  virtual zm::String GetInstallationIdText() = 0;
  virtual void SetStatisticsUrl(const std::string& utf8Url) = 0;
  virtual void OnUpdateRequested() = 0;
  virtual void MarkInterrupted() = 0;
  virtual void SetVersionsAndLanguage(const zm::String& language, const zm::String& versionFrom,
                                      const zm::String& versionTo) = 0;
  virtual void MarkPartInterrupted(std::int32_t processCode) = 0;

  // The process-wide collector, or the recorder a test installed.
  static UpdateInfoStatistics& Get();
  // nullptr restores the collector. The recorder must outlive its use.
  static void SetForTesting(UpdateInfoStatistics* statistics);
};
