#pragma once
// What the unpack action tells the statistics collector. Each call runs
// under the collector's lock and swallows what the collector throws:
// statistics never stop an update. Tests put a recorder in its place.

#include "Base/Text/String.h"

class UnpackStatistics {
 public:
  virtual ~UnpackStatistics() = default;

  virtual void OnPartUnpackStarted() = 0;
  virtual void OnPartUnpackFinished(bool succeeded) = 0;
  // patch: the file name of the archive's first volume.
  virtual void BeginPatchUnpack(const zm::String& patch) = 0;
  virtual void EndPatchUnpack(const zm::String& patch) = 0;
  virtual void MarkInterrupted() = 0;

  // The process-wide collector, or the recorder a test installed.
  static UnpackStatistics& Get();
  // nullptr restores the collector. The recorder must outlive its use.
  static void SetForTesting(UnpackStatistics* statistics);
};
