// The integrity action's life and inner states: start and stop, the
// failure of a state, the decision after the check, and the two end
// states. The list query, the check and the repair passes are stepped here
// and run by their own classes.

#include "Update/Actions/Integrity/ActionIntegrity.h"

#include <exception>
#include <utility>

#include "Base/Errors/Exception.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/LauncherPaths.h"
#include "Content/Config/ContentQueries.h"
#include "Content/ContentTexts.h"
#include "Content/Config/IntegrityOptions.h"
#include "Stats/StatisticsCollector.h"
#include "Content/PatchFolder.h"
#include "Update/Actions/Foundation/FreeSpace.h"
#include "Update/Actions/Integrity/Repair/RepairProgress.h"
#include "Update/Notices/PageNotices.h"

using zm::String;
using zm::utils::ConfiguredText;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

// The part name is moved into the base class, so the members take it from GetName() and not from
// the emptied parameter. records_ and sizes_ are shared: the list query, the check and the repairs
// all work on the same two objects.
ActionIntegrity::ActionIntegrity(String part, const zm::utils::AtomicInt* cancelFlag)
    : Action(std::move(part)),
      checker_(records_, sizes_, cancelFlag,
               [this](std::int32_t percent) {
                 PostSetProgressBar(percent, L"", nullptr);
                 PostSetStatusMsg(checkStatus_.c_str(), PROGRESS_KIND_INSTALLING, kNoSupportLink);
               }),
      listQuery_(GetName(), records_, sizes_.total),
      placement_(sizes_.valid),
      availability_(GetName(), records_),
      torrentRepair_(GetName(), records_, sizes_, placement_),
      httpRepair_(GetName(), records_, sizes_, placement_) {}

ActionIntegrity::~ActionIntegrity() { pvt_Reset(); }

String ActionIntegrity::GetTargetText() { return IntegrityTargetText(); }

// Returns true once the started mark is saved; the work itself is done by later OnRun calls.
bool ActionIntegrity::Start() {
  WriteLog(LOG_INFO, String::Format(L"Start verify integrity process for target %s", GetName()));
  pvt_Reset();
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    listQuery_.SetServiceUrls(config->settings.GetPatchInfoUrls());
  }
  // Set after pvt_Reset, which leaves the state at IDLE, where pvt_Step does nothing.
  state_ = GET_INFO;
  stats::ReportToCollector([](stats::StatisticsCollector& collector) { collector.OnIntegrityRequested(); });
  std::shared_ptr<zm::utils::LauncherInfo> copy;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    // Cloned before the options change, so that pvt_SaveConfig can put the old settings back if
    // the file cannot be written.
    copy = config->Clone();
    const String current = config->GetContent().GetCurrentPartName();
    // The request option gives way to a started option, which pvt_Finish removes. Until then the
    // saved configuration shows a check that was begun and not finished.
    config->settings.GetOptions().Remove(zm::utils::MakeIntegrityOption(current));
    config->settings.GetOptions().Insert(zm::utils::MakeIntegrityStartedOption(current));
  }
  // The block above ends the life of config before pvt_SaveConfig asks for the instance again.
  if (pvt_SaveConfig(copy)) return true;
  // Ended here: started again on every step, it would ask again and show
  // another box each time.
  SetFailed();
  SetDone();
  return false;
}

void ActionIntegrity::Stop() {
  WriteLog(LOG_INFO, L"Stop verify integrity process");
  pvt_Reset();
}

// Common to Start, Stop and the destructor, so a new run begins with no records and zeroed sizes.
void ActionIntegrity::pvt_Reset() {
  listQuery_.Reset();
  availability_.Reset();
  torrentRepair_.Reset();
  httpRepair_.Reset();
  records_.clear();
  sizes_.Reset();
  state_ = IDLE;
  checker_.Reset();
}

void ActionIntegrity::OnRun() {
  bool finish = false;
  // Nothing may leave the step: the activity's thread has no one above it.
  try {
    finish = pvt_Step();
  } catch (const zm::Exception& error) {
    WriteLog(LOG_ERROR, String::Format(L"%s: %s", error.What(), error.Message()));
    // state_ is still the one that threw, so the text matches the work that failed. Ending the
    // action here also keeps the same state from throwing again on the next step.
    pvt_Cancel(ConfiguredText(pvt_FailureKey()));
    finish = true;
  } catch (const std::exception& error) {
    WriteLog(LOG_ERROR, String::Format(L"integrity check: %S", error.what()));
    pvt_Cancel(ConfiguredText(pvt_FailureKey()));
    finish = true;
  }
  if (finish) SetDone();
}

// Picks the message for an exception; the states not named here, SKIP and COMPLETE among them,
// share the HTTP text.
const wchar_t* ActionIntegrity::pvt_FailureKey() const {
  switch (state_) {
    case GET_INFO:
    case CHECK_INIT: return L"INTEGRITY_ERROR_INFO";
    case CHECK: return L"INTEGRITY_ERROR_CHECK";
    case PTP_INIT:
    case PTP_DOWNLOAD:
    case PTP_MOVE: return L"INTEGRITY_ERROR_PTP_DOWNLOAD";
    default: return L"INTEGRITY_ERROR_HTTP_DOWNLOAD";
  }
}

// Does one slice of work for the current state and returns true when the action is over. The full
// path is GET_INFO, CHECK_INIT, CHECK, PTP_INIT, PTP_DOWNLOAD, PTP_MOVE, HTTP_DOWNLOAD, COMPLETE;
// the check and some repair states can branch to SKIP. A state repeats on later calls until its
// worker sets finished.
bool ActionIntegrity::pvt_Step() {
  bool finished = false;
  switch (state_) {
    case GET_INFO:
      if (!listQuery_.GetInfo(finished, pvt_QuietLevel())) {
        pvt_Cancel(ConfiguredText(L"INTEGRITY_ERROR_INFO"));
        return true;
      }
      if (finished) {
        // Passed on only now, because the answer is known once the info query has finished, and
        // well before the torrent repair starts.
        torrentRepair_.SetPrivate(listQuery_.IsPrivatePeerToPeer());
        state_ = CHECK_INIT;
      }
      return false;
    case CHECK_INIT:
      if (!listQuery_.GetLists(finished, pvt_QuietLevel())) {
        pvt_Cancel(ConfiguredText(L"INTEGRITY_ERROR_INFO"));
        return true;
      }
      if (finished) {
        checkListObtained_ = true;
        state_ = CHECK;
      }
      return false;
    case CHECK: {
      bool missingDamaged = false;
      // Built before CheckFiles, since the checker's progress callback posts this text.
      checkStatus_ = String::Format(L"%s %s", GetTargetText(),
                                    String(zm::utils::GetConfiguredText(L"INTEGRITY_TARGET_STATE_CHECK")));
      if (!checker_.CheckFiles(finished, missingDamaged)) {
        pvt_Cancel(ConfiguredText(L"INTEGRITY_ERROR_CHECK"));
        return true;
      }
      bool finish = false;
      // pvt_Decide chooses the next state, or sets finish when the disk is too full to go on.
      if (finished) pvt_Decide(missingDamaged, finish);
      return finish;
    }
    case PTP_INIT: {
      const RepairAvailability::Result result = availability_.Step(finished);
      if (result == RepairAvailability::FAILED) {
        pvt_Cancel(ConfiguredText(L"INTEGRITY_ERROR_PTP_DOWNLOAD"));
        return true;
      }
      // Any other result gives up the repair at once, whether or not the worker has finished.
      if (result != RepairAvailability::OK) {
        state_ = SKIP;
      } else if (finished) {
        state_ = PTP_DOWNLOAD;
      }
      return false;
    }
    case PTP_DOWNLOAD:
      if (!torrentRepair_.Step(finished)) {
        pvt_Cancel(ConfiguredText(L"INTEGRITY_ERROR_PTP_DOWNLOAD"));
        return true;
      }
      // The move waits for a step of its own, so a failure there is met in PTP_MOVE.
      if (finished) state_ = PTP_MOVE;
      return false;
    case PTP_MOVE:
      if (!torrentRepair_.MoveDownloads()) {
        pvt_Cancel(ConfiguredText(L"INTEGRITY_ERROR_PTP_DOWNLOAD"));
        return true;
      }
      // The HTTP pass follows every successful torrent pass; only its result is checked against
      // the records.
      state_ = HTTP_DOWNLOAD;
      return false;
    case HTTP_DOWNLOAD:
      switch (httpRepair_.Step()) {
        case HttpRepair::DONE:
          // A file that is still damaged is never reported as repaired.
          if (pvt_AllRestored()) {
            state_ = COMPLETE;
            return false;
          }
          pvt_Cancel(ConfiguredText(L"INTEGRITY_ERROR_HTTP_DOWNLOAD"));
          return true;
        case HttpRepair::AGAIN:
          return false;
        case HttpRepair::SKIP:
          state_ = SKIP;
          return false;
        default:
          pvt_Cancel(ConfiguredText(L"INTEGRITY_ERROR_HTTP_DOWNLOAD"));
          return true;
      }
    case SKIP:
    case COMPLETE:
      // Both end states close the same way. If the configuration cannot be saved, the action fails
      // even when every file was restored.
      if (!pvt_Finish(state_ == SKIP)) SetFailed();
      return true;
    default:
      return false;
  }
}

// A failed query is only a warning while the part is incomplete, matching pvt_Cancel, which then
// stays silent.
zm::utils::LogLevel ActionIntegrity::pvt_QuietLevel() const { return partCompleted_ ? LOG_ERROR : LOG_WARNING; }

// Marks the failure and shows it, but does not end the action: callers must also return true or
// set finish so that OnRun calls SetDone. It reads state_, so callers must not change the state
// first.
void ActionIntegrity::pvt_Cancel(const String& text) {
  // A part that is not at its latest version has nothing to lose yet: the
  // update that follows brings it.
  if (!partCompleted_ && (state_ == GET_INFO || state_ == CHECK_INIT)) return;
  SetFailed();
  ShowUpdateFailedState(ConfiguredText(L"INTEGRITY_STATE_CANCELED").c_str());
  PostCriticalErrorWithFooter(GetTargetText().c_str(), text.c_str(), kNoSupportLink);
}

// The caller passes a copy taken before its own changes. Saving works on the shared instance, and
// the copy is used only on failure.
bool ActionIntegrity::pvt_SaveConfig(const std::shared_ptr<zm::utils::LauncherInfo>& copy) {
  const String path = String(zm::utils::LauncherPaths::Instance().GetPaths().GetLauncherInfoFilePath());
  try {
    zm::utils::LauncherInfoSingle::Instance()->SaveToFile(path.c_str());
    return true;
  } catch (const zm::Exception& error) {
    // Puts the memory back to the earlier settings, so that it does not keep changes the file
    // never received.
    zm::utils::LauncherInfoSingle::Instance()->Assign(copy);
    const String text = String::Format(ConfiguredText(L"APP_ERROR_SAVE_CONFIG_FILE").c_str(),
                                       zm::utils::MakeUiPathSpan(String(error.GetFile())));
    PostCriticalErrorWithFooter(ConfiguredText(L"SORVO_APP_TITLE").c_str(), text.c_str(), kNoSupportLink);
    ShowUpdateFailedState(ConfiguredText(L"INTEGRITY_STATE_CANCELED").c_str());
    return false;
  }
}

// Clears the started option and saves. Statistics and the final status are sent only after the
// save succeeds, so a failed one is not also announced as complete.
bool ActionIntegrity::pvt_Finish(bool skip) {
  WriteLog(LOG_INFO, String::Format(skip ? L"Integrity check skipped for target %s"
                                         : L"Integrity check complete for target %s",
                                    GetName()));
  std::shared_ptr<zm::utils::LauncherInfo> copy;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    copy = config->Clone();
    config->settings.GetOptions().Remove(zm::utils::MakeIntegrityStartedOption(GetName()));
    // After a skip the files are not known to match any version, so the recorded one is given up.
    if (skip) config->SetPartVersion(GetName(), L"unknown");
  }
  if (!pvt_SaveConfig(copy)) return false;
  const std::uint64_t restored = sizes_.valid.Get();
  stats::ReportToCollector([&](stats::StatisticsCollector& collector) { collector.OnIntegrityFinished(restored); });
  PostSetProgressBar(100, L"", nullptr);
  PostSetStatusMsg(ConfiguredText(L"INTEGRITY_STATE_COMPLETE").c_str(), PROGRESS_KIND_INSTALLING, kNoSupportLink);
  return true;
}

// Goes through all records instead of stopping at the first bad one, so that the log names every
// file still damaged. With no records the answer is true.
bool ActionIntegrity::pvt_AllRestored() const {
  bool restored = true;
  for (const auto& entry : records_) {
    const IntegrityFileRecord& record = *entry.second;
    if (record.state == IntegrityFileRecord::VALID) continue;
    WriteLog(LOG_ERROR, String::Format(L"%s - File was not restored (state %d)", record.Describe(), record.state));
    restored = false;
  }
  return restored;
}

// ---- the decision after the check ----

void ActionIntegrity::pvt_Decide(bool missingDamaged, bool& finish) {
  // Files that are missing from the CDN on purpose cannot be fetched by a repair, so the part goes
  // to SKIP and loses its version.
  if (missingDamaged) {
    WriteLog(LOG_WARNING, L"Intentionally missing files on CDN are corrupted. Reset part version to unknown.");
    state_ = SKIP;
    return;
  }
  const std::uint64_t total = sizes_.total.Get();
  const std::uint64_t valid = sizes_.valid.Get();
  // The values are unsigned, so valid and partial together must not exceed total. With total 100,
  // valid 70 and partial 10, 20 remain to download.
  const std::uint64_t toDownload = total - valid - sizes_.partial.Get();
  const std::uint64_t half = total / 2;
  // Exactly half is still repaired: of 100 bytes, 50 go on and 51 lead to SKIP. Halving rounds
  // down, so with a total of 5 the limit is 2.
  if (toDownload > half) {
    WriteLog(LOG_WARNING, String::Format(L"Size of integrity data to download (%I64u) is larger than half of total "
                                         L"integrity data size (%I64u). Reset part version to unknown.",
                                         toDownload, total));
    state_ = SKIP;
    return;
  }
  const String folder = GetPatchFolder();
  const std::optional<std::uint64_t> available = QueryFreeSpace(folder);
  // Free space that cannot be determined does not block the repair; a known amount may equal the
  // need exactly.
  if (!available || *available >= toDownload) {
    // From here the sizes describe the repair instead of the check. In the example above total
    // becomes 30, which includes the 10 partial bytes, and valid counts up again from 0.
    sizes_.total.Set(total - valid);
    sizes_.valid.Set(0);
    state_ = PTP_INIT;
    return;
  }
  finish = true;
  const String drive = zm::utils::GetPathDriveRoot(folder);
  // state_ is still CHECK, so pvt_Cancel shows this error even for a part that is not complete.
  pvt_Cancel(FormatDiskFullText(drive, toDownload));
  WriteLog(LOG_ERROR, String::Format(L"Not enough space on disk \"%s\".", drive));
}
