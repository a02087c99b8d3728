#pragma once
// Where the transports of the patch download show what they do: the
// progress of the whole answer on the bar, the status line under the
// download's title, and the record of every volume received, which the
// download hands to the statistics at its end.

#include <cstdint>
#include <vector>

#include "Base/Text/String.h"
#include "Content/PatchInfo.h"
#include "Stats/PartDownloadRecord.h"
#include "Update/Notices/ProgressTracker.h"

class DownloadStatusSink {
 public:
  // info: the answer, which outlives the sink; whether it is a preload
  // picks the title.
  explicit DownloadStatusSink(const zm::PatchInfo& info);

  // The localized text of key.
  static zm::String Text(const wchar_t* key);
  // Statistics records count in 32 bits.
  static std::uint32_t Clamp32(std::int64_t value);

  ProgressTracker& Progress() { return progress_; }
  // The preload's title, or the current part's.
  zm::String GetTitleText() const;
  // "<title> <localized key>" as a downloading status.
  void PostStatus(const wchar_t* key) const;
  // The bar with the tracker's percent, figures and speed, and the
  // downloading status.
  void PostProgress() const;

  void AddResult(const stats::PatchDownloadInfo& result) { results_.push_back(result); }
  const std::vector<stats::PatchDownloadInfo>& GetResults() const { return results_; }

 private:
  const zm::PatchInfo& info_;
  ProgressTracker progress_;
  std::vector<stats::PatchDownloadInfo> results_;
};
