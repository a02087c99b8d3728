#pragma once
// Runs the updater plug-ins of one game part, one after another in the
// order they were added: loads each library (only when its signature
// checks out), hands it the launcher's context and a content provider,
// starts it, polls it once per step for completion and progress, applies
// the result flags it returns to the configuration, unloads it and marks
// its file for deletion, and asks the main window to restart the launcher
// when a plug-in requires it.
//
// Stepped by the install action on its worker thread; every plug-in call
// happens on the stepping thread. Alerts (context: the updater id):
// updater_complete_alert, updater_load_error, updater_inner_error.
//
// After a restart request the runner starts no further plug-in and waits
// for the restart; when none has come within kRestartWaitMs (on the
// process clock) it reports done, so its stepper is never held forever.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "Base/Text/String.h"
#include "Base/Threads/AtomicInt.h"
#include "Update/Actions/Foundation/Action.h"
#include "Update/Actions/Install/Plugins/ContentProviders.h"
#include "Update/Actions/Install/Plugins/UpdaterPlugin.h"

class ActionRunUpdaters : public Action {
 public:
  static constexpr std::uint32_t kMaxLoadPathLength = 250;
  static constexpr std::uint64_t kRestartWaitMs = 60000;

  // Record states.
  enum : std::int32_t { UPDATER_NEW = 0, UPDATER_RUNNING = 1, UPDATER_FINISHED = 2 };

  struct UpdaterRecord {
    std::uint32_t id = 0;
    zm::String path;
    zm::utils::AtomicInt state{UPDATER_NEW};
    UpdaterPlugin plugin;

    std::int32_t SetState(std::int32_t value) { return state.Exchange(value); }
    std::int32_t GetState() const { return state.Read(); }
  };

  // name: the part name.
  explicit ActionRunUpdaters(zm::String name);
  // Removes every updater: a plug-in still loaded is stopped and released.
  ~ActionRunUpdaters() override;

  // The id of the path: the earlier one when the path was added before.
  // Nothing is loaded yet.
  std::uint32_t AddUpdater(const wchar_t* path);
  void RemoveUpdater(std::uint32_t id);
  UpdaterRecord* FindUpdater(std::uint32_t id);
  UpdaterRecord* FindUpdaterByPath(const zm::String& path);

  // (current fraction + succeeded count) / added count; any thread.
  double GetProgress() override;
  void SetCurrentProgress(float fraction);
  bool IsRestartRequested() const { return restartRequested_.Read() != 0; }

  void OnRun() override;

 private:
  bool pvt_StartUpdater(UpdaterRecord& record);
  bool pvt_CheckFinished(UpdaterRecord& record, std::int32_t& finished, std::int32_t& succeeded,
                         std::uint32_t& flags);
  bool pvt_CheckProgress(UpdaterRecord& record);
  bool pvt_OnUpdaterSucceeded(UpdaterRecord& record, std::uint32_t flags);
  bool pvt_OnUpdaterFailed(UpdaterRecord& record, std::uint32_t flags);
  // Fetches the plug-in's error texts and posts them.
  void pvt_PostInnerError(UpdaterRecord& record);
  void pvt_RequestRestart();

  std::map<zm::String, UpdaterRecord*> byPath_;
  std::map<std::uint32_t, std::unique_ptr<UpdaterRecord>> byId_;
  std::uint32_t nextId_ = 0;
  std::mutex progressLock_;
  float addedCount_ = 0.0f;
  float succeededCount_ = 0.0f;
  float currentFraction_ = 0.0f;
  zm::utils::AtomicInt restartRequested_;
  std::uint64_t restartRequestedAtMs_ = 0;
  ContentProvider provider_;
  ContentProvider2 provider2_;
  ContentProvider3 provider3_;
};
