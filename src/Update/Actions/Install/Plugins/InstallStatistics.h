#pragma once
// What the install action and its updater run tell the statistics
// collector. Each call runs under the collector's lock and swallows what
// the collector throws: statistics never stop an update. Tests put a
// recorder in its place.
// It lies with the plug-ins, below the install action, as both use it.

#include <cstdint>

#include "Base/Text/String.h"

class InstallStatistics {
 public:
  virtual ~InstallStatistics() = default;

  virtual void OnPartInstallStarted() = 0;
  virtual void OnPartInstallFinished(bool succeeded) = 0;
  virtual void SetUpdateStatsPending() = 0;
  virtual void MarkInterrupted() = 0;
  virtual void BeginInstallTiming() = 0;
  virtual void EndInstallTiming() = 0;
  virtual void BeginFileDiffTiming() = 0;
  virtual void RecordFileDiffTime(const zm::String& path, std::int32_t result) = 0;
  // A part was marked for an integrity check by the update itself.
  virtual void ClearManualIntegrityLaunch() = 0;

  // The process-wide collector, or the recorder a test installed.
  static InstallStatistics& Get();
  // nullptr restores the collector. The recorder must outlive its use.
  static void SetForTesting(InstallStatistics* statistics);
};
