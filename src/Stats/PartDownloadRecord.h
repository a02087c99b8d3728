#pragma once
// The download figures of one part (also the baseline a pre-download is
// measured against), and what one patch file's download reports.

#include <cstdint>
#include <string>

#include "Base/Text/String.h"
#include "Stats/TransferCounters.h"

namespace stats {

struct PartDownloadRecord {
  // UTF-8.
  std::string versionFrom;
  std::string versionTo;
  bool interrupted = false;
  std::uint64_t amountOfData = 0;
  TransferCounters counters;

  // A new record that keeps only the interrupted flag.
  void Restart();

  // Texts of later; interrupted only when later is and earlier was not.
  static PartDownloadRecord Difference(const PartDownloadRecord& earlier, const PartDownloadRecord& later);
};

struct PatchDownloadInfo {
  // The key of the patch entries of the general statistics.
  zm::String patchName;
  std::uint32_t receivedBytes = 0;
  std::uint32_t expectedBytes = 0;
  std::uint32_t downloadSeconds = 0;
  // "http" or "ptp".
  zm::String protocol;
  // For "http" only.
  zm::String serverAddress;
};

}  // namespace stats
