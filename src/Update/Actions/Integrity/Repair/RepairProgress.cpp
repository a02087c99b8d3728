/*
 * Turns the byte counts of a download pass into the progress bar and status line of the page, and
 * posts the opening display of a pass.
 */
#include "Update/Actions/Integrity/Repair/RepairProgress.h"

#include "Content/ContentTexts.h"
#include "Update/Notices/PageNotices.h"

using zm::String;
using zm::utils::ConfiguredText;

String IntegrityTargetText() { return ConfiguredText(L"INTEGRITY_TARGET_CLIENT"); }

void PostIntegrityPassStart(const wchar_t* stateKey) {
  PostSetProgressBar(0, L"", nullptr);
  PostSetProgressButton(PROGRESS_BUTTON_CANCEL, false);
  PostSetStatusMsg(String::Format(L"%s %s", IntegrityTargetText(), ConfiguredText(stateKey)).c_str(),
                   PROGRESS_KIND_DOWNLOADING, kNoSupportLink);
}

void RepairProgress::Restart(std::uint64_t total) {
  tracker_.Reset();
  tracker_.SetTotal(total);
}

// Both counters are set before the speed is updated, so the percentage, the texts and the speed
// come from the same sample. While done is 0 the bar shows the waiting timer and the status line
// stays as the pass start left it.
void RepairProgress::Report(std::uint64_t done, std::uint64_t transferred) {
  tracker_.SetTransferred(transferred);
  tracker_.SetDone(done);
  tracker_.UpdateSpeed();
  if (done != 0) {
    PostSetProgressBar(tracker_.GetPercent(), tracker_.GetStatsText().c_str(), tracker_.GetSpeedText().c_str());
    const String status =
        String::Format(L"%s %s", IntegrityTargetText(), ConfiguredText(L"INTEGRITY_TARGET_STATE_DOWNLOAD_PROGRESS"));
    PostSetStatusMsg(status.c_str(), PROGRESS_KIND_DOWNLOADING, kNoSupportLink);
  } else {
    PostSetProgressBar(tracker_.GetPercent(), tracker_.GetTimerText(timerLimit_).c_str(), nullptr);
  }
}
