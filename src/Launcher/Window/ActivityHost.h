#pragma once
// The main window's activities, by name: the update and the dynamic
// content, made by the program's factories. Each is stopped before it is
// replaced or dropped: a worker never outlives its owner. It also keeps
// why the update is held and (re)starts the update after saving the
// configuration.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "Base/Text/String.h"
#include "Launcher/Window/LauncherActivities.h"

class Activity;

// Why the update activity is held.
enum class UpdatePause : std::int32_t {
  None = 0,
  CancelledByUser = 1,
  // The update ran when the game client started; it resumes when the client ends.
  ClientRunning = 2,
};

class ActivityHost {
 public:
  static constexpr wchar_t kActivityUpdateName[] = L"ActivityUpdate";
  static constexpr wchar_t kActivityDynamicContentName[] = L"ActivityDynamicContent";

  // beforeUpdateStart runs each time the update is (re)started, before the
  // configuration is saved.
  ActivityHost(LauncherActivities factories, std::function<void()> beforeUpdateStart);
  // Stops what is still there.
  ~ActivityHost();
  ActivityHost(const ActivityHost&) = delete;
  ActivityHost& operator=(const ActivityHost&) = delete;

  Activity* GetActivityUpdate() const;
  Activity* CreateActivityUpdate();
  Activity* CreateActivityDynamicContent(const zm::String& url);
  void DeleteActivityUpdate();
  void DeleteActivityDynamicContent();
  void StopAndDeleteActivities();
  // The update activity first, then the others.
  void DeleteAllActivities();
  void StopUpdateActivity();
  bool IsUpdateActivityRunning() const;
  // (Re)starts the registered update activity after saving the
  // configuration; false when it did not start.
  bool StartUpdateActivity();
  void StartDynamicContent(const zm::String& url);
  // Whether the update is still in its preload stage; false when unknown.
  bool IsPreloadStage(Activity& update) const;

  UpdatePause GetUpdatePause() const { return updatePause_; }
  void SetUpdatePause(UpdatePause pause) { updatePause_ = pause; }

 private:
  LauncherActivities factories_;
  std::function<void()> beforeUpdateStart_;
  std::map<zm::String, std::unique_ptr<Activity>> activities_;
  UpdatePause updatePause_ = UpdatePause::None;
};

// The launcher's configuration file, and the box that says it could not be
// saved there.
zm::String LauncherConfigPath();
void PostConfigSaveFailed(const zm::String& path);
