/*
 * Keeps a map from a fixed name to an owned activity and runs the update's start sequence. A
 * create call asks its factory for the object, drops the old entry under that name and stores the
 * new one, even when it is null. Callers get raw pointers that stay valid only until the entry is
 * deleted or replaced. StartUpdateActivity works on the registered object, so CreateActivityUpdate
 * has to come first.
 */
#include "Launcher/Window/ActivityHost.h"

#include "Base/Errors/Exception.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/LauncherPaths.h"
#include "Content/Config/LauncherInfo.h"
#include "Launcher/Window/LauncherTexts.h"
#include "Update/Activities/Activity.h"
#include "Update/Notices/PageNotices.h"

using zm::String;

ActivityHost::ActivityHost(LauncherActivities factories, std::function<void()> beforeUpdateStart)
    : factories_(std::move(factories)), beforeUpdateStart_(std::move(beforeUpdateStart)) {}

ActivityHost::~ActivityHost() { StopAndDeleteActivities(); }

// Null both when there is no entry and when the entry holds null because no factory made an
// activity.
Activity* ActivityHost::GetActivityUpdate() const {
  const auto found = activities_.find(kActivityUpdateName);
  return found == activities_.end() ? nullptr : found->second.get();
}

Activity* ActivityHost::CreateActivityUpdate() {
  std::unique_ptr<Activity> activity = factories_.createUpdate ? factories_.createUpdate() : nullptr;
  // Read before the move below, which leaves the unique_ptr null.
  Activity* created = activity.get();
  // An entry still held is stopped first: a worker must never outlive its owner.
  DeleteActivityUpdate();
  activities_[kActivityUpdateName] = std::move(activity);
  return created;
}

Activity* ActivityHost::CreateActivityDynamicContent(const String& url) {
  std::unique_ptr<Activity> activity =
      factories_.createDynamicContent ? factories_.createDynamicContent(url) : nullptr;
  Activity* created = activity.get();
  DeleteActivityDynamicContent();
  activities_[kActivityDynamicContentName] = std::move(activity);
  return created;
}

void ActivityHost::DeleteActivityUpdate() {
  const auto found = activities_.find(kActivityUpdateName);
  if (found == activities_.end()) return;
  // Taken out first: a message served while it stops may look at the registry.
  std::unique_ptr<Activity> activity = std::move(found->second);
  activities_.erase(found);
  if (activity) activity->Stop();
}

void ActivityHost::DeleteActivityDynamicContent() {
  const auto found = activities_.find(kActivityDynamicContentName);
  if (found == activities_.end()) return;
  std::unique_ptr<Activity> activity = std::move(found->second);
  activities_.erase(found);
  if (activity) activity->Stop();
}

void ActivityHost::StopAndDeleteActivities() {
  std::map<String, std::unique_ptr<Activity>> taken;
  // Stop runs on a local map, so a call back into this object finds the registry empty and cannot
  // upset the loop's iterators. The objects are destroyed when taken goes out of scope, after the
  // last Stop.
  taken.swap(activities_);
  for (auto& [name, activity] : taken) {
    if (activity) activity->Stop();
  }
}

void ActivityHost::DeleteAllActivities() {
  DeleteActivityUpdate();
  StopAndDeleteActivities();
}

// The stopped activity stays registered, so StartUpdateActivity can start the same object again.
void ActivityHost::StopUpdateActivity() {
  if (Activity* activity = GetActivityUpdate()) activity->Stop();
}

bool ActivityHost::IsUpdateActivityRunning() const {
  const Activity* activity = GetActivityUpdate();
  return activity && activity->IsRunning();
}

bool ActivityHost::StartUpdateActivity() {
  PostSetApplicationIcon(kNormalIconId);
  PostSetLaunchButtonEnabled(false);
  if (beforeUpdateStart_) beforeUpdateStart_();
  // Cleared after the callback, which still sees the old pause, and before the save, so a failed
  // save also leaves None.
  updatePause_ = UpdatePause::None;
  const String path = LauncherConfigPath();
  // The config handle lives only in the try block, so it is gone before the handler posts or the
  // update starts.
  try {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    config->SaveToFile(path.c_str());
  } catch (const zm::Exception&) {
    ShowUpdateFailedState(LauncherText(L"UPDATE_STATE_CANCELED").c_str());
    PostConfigSaveFailed(path);
    return false;
  }
  Activity* update = GetActivityUpdate();
  return update && update->Start();
}

void ActivityHost::StartDynamicContent(const String& url) {
  if (Activity* activity = CreateActivityDynamicContent(url)) activity->Start();
}

bool ActivityHost::IsPreloadStage(Activity& update) const {
  return factories_.isPreloadStage && factories_.isPreloadStage(update);
}

String LauncherConfigPath() {
  const wchar_t* path = zm::utils::LauncherPaths::Instance().GetPaths().GetLauncherInfoFilePath();
  return String(path ? path : L"");
}

void PostConfigSaveFailed(const String& path) {
  PostCriticalErrorWithFooter(
      LauncherText(L"UPDATE_PROCESS").c_str(),
      String::Format(LauncherText(L"APP_ERROR_SAVE_CONFIG_FILE").c_str(), zm::utils::MakeUiPathSpan(path)).c_str(), 0);
}
