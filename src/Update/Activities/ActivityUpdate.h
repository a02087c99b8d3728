#pragma once
// The activity that brings the installed game up to date. Its outer states
// clear old update data, work through the parts the update service names
// one after another, clear old update files and report the result; inside
// the parts state every part runs through its stages (integrity, update
// information, download, unpack, install, preload, part complete), each
// stage stepping one action until it is done.
//
// Everything the user sees is posted to the main window; what is installed
// is recorded in the configuration. A failed stage, a failed save or an
// exception from an action ends the activity through the common failure
// path; the owner starts it again on Retry.
//
// The activity sequences; its named steps stay its entry points, and their
// work lives in parts of one concern each: the saves, the restore after a
// failure and what the configuration records (Records/), the update data
// folder's clean-up (Cleanup/), the integrity checks before an update
// (Integrity/), the unpacking stage's outcome (Unpack/), the stages'
// progress on the page (StageProgress) and the end of a run (Completion/).

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "Base/Text/String.h"
#include "Base/Threads/AtomicInt.h"
#include "Content/PatchInfo.h"
#include "Update/Actions/Foundation/Action.h"
#include "Update/Activities/Activity.h"
#include "Update/Activities/Cleanup/UpdateDataCleanup.h"
#include "Update/Activities/Completion/UpdateCompletion.h"
#include "Update/Activities/Integrity/IntegrityBeforeUpdate.h"
#include "Update/Activities/Records/PartRounds.h"
#include "Update/Activities/Records/UpdateRecords.h"
#include "Update/Activities/Records/UpdateSettings.h"
#include "Update/Activities/StageProgress.h"
#include "Update/Activities/StayAwakeLock.h"
#include "Update/Activities/Unpack/UnpackStageOutcome.h"

class ActivityUpdate : public Activity {
 public:
  enum State : std::int32_t {
    IDLE = 0,
    CLEAR_UPDATES_DATA = 1,
    PARTS = 2,
    CLEAR_OLD_UPDATE_FILES = 3,
    COMPLETE = 4,
  };
  enum Stage : std::int32_t {
    PREPARE = 0,
    INTEGRITY = 1,
    UPDATE_INFO = 2,
    DOWNLOAD = 3,
    UNPACK = 4,
    INSTALL = 5,
    PRELOAD = 6,
    PART_COMPLETE = 7,
  };

  static constexpr wchar_t kName[] = L"ActivityUpdate";
  static constexpr std::uint32_t kRestartDelayMs = 1500;
  // How often one part may be completed with something installed in one
  // run before the run counts as going round in circles.
  static constexpr int kMaxPartRounds = 32;

  ActivityUpdate();
  ~ActivityUpdate() override;

  static zm::String StaticName() { return kName; }
  zm::String GetStateText() override;
  zm::String GetName() override { return kName; }

  // Read by the main window while the worker runs.
  bool pvt_IsPreloadStage() const { return stage_.load() == PRELOAD; }
  State GetState() const { return state_.load(); }
  Stage GetStage() const { return stage_.load(); }

 protected:
  bool OnStart() override;
  void OnStopRequested() override;
  void OnTerminated() override;
  bool Step() override;
  void OnStop(bool interrupted) override;
  void OnFinished(bool interrupted) override;

 private:
  // Outer flow.
  bool pvt_Step();
  void pvt_SetState(State state);
  void pvt_SetStage(Stage stage) { stage_.store(stage); }
  void pvt_ReleaseRequests();
  zm::String pvt_GetTargetName();
  zm::String pvt_GetTargetTitle();
  bool ClearUpdatesData();
  void pvt_AddTempFolders(class ActionClearTempFiles& action) { update_cleanup::AddTempFolders(action); }
  bool ClearOldUpdateFiles();
  void pvt_BeginClearStage(const wchar_t* logText, std::unique_ptr<Action> action);
  bool pvt_StepClearStage();
  void OnComplete();
  void pvt_CheckMigration() { update_completion::CheckMigration(); }
  bool pvt_SyncAppTypeFile() { return update_records::SyncAppTypeFile(); }
  bool pvt_SaveConfiguration() { return update_records::SaveConfiguration(); }
  bool pvt_SaveAppTypeFile() { return update_records::SaveAppTypeFile(); }
  bool pvt_OnActionFailed() { return update_records::RestoreAfterFailure(); }
  // The error path for what nothing else reports: the failed state and a box.
  void pvt_FailUpdate(const zm::String& logText);

  // Per-part stages.
  bool pvt_StepParts();
  bool pvt_PrepareStage();
  bool pvt_IntegrityStage();
  void pvt_OnIntegrityStep(bool& finished);
  std::optional<zm::String> pvt_CollectIntegrityParts() { return integrity_.CollectPart(info_.GetTarget()); }
  bool pvt_IsIntegrityDeferred(const zm::String& part) const { return integrity_.IsDeferred(part); }
  bool pvt_UpdateInfoStage();
  bool pvt_OnUpdateInfoDone();
  bool pvt_DownloadStage(bool preload);
  bool pvt_UnpackStage();
  bool pvt_Unpack(bool& finished);
  bool pvt_InstallStage();
  bool pvt_CompletePart();
  bool pvt_IsForceUpdaters() { return update_settings::IsForceUpdaters(); }
  template <typename T>
  T* pvt_Current() {
    return dynamic_cast<T*>(action_.get());
  }

  std::atomic<State> state_{IDLE};
  std::atomic<Stage> stage_{PREPARE};
  zm::PatchInfo info_;
  std::int32_t transport_ = 3;
  bool stageActionCreated_ = false;
  bool launcherRestartRequired_ = false;
  bool dynamicContentPending_ = false;
  std::unique_ptr<Action> action_;
  // While the unpacking stage runs.
  std::optional<UnpackStageOutcome> unpack_;
  IntegrityBeforeUpdate integrity_;
  StageProgress progress_;
  zm::utils::AtomicInt cancel_;
  // Held from a start until the work stops; going with the activity
  // releases it too.
  StayAwakeLock stayAwake_;

  // Whether this run installed anything: decides the completion text.
  bool installedInRun_ = false;
  PartRounds rounds_{kMaxPartRounds};
};
