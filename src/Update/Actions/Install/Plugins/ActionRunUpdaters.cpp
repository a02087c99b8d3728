/*
 * Drives a queue of plug-ins as a state machine that advances with each OnRun call. A record goes
 * from new to running to finished, and the loop stops at the first one still running, so one
 * plug-in is active at a time. Within a step the record is started, asked whether it has finished,
 * and then either its progress is read or its outcome handled. A failed start, poll or clean-up
 * ends the run, whereas a plug-in that reports failure lets the next one start unless it wants a
 * restart. progressLock_ covers just the progress numbers, not the maps.
 */
#include "Update/Actions/Install/Plugins/ActionRunUpdaters.h"

#include <dlfcn.h>

#include <cstdint>
#include <utility>

#include "Base/Errors/Exception.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Files/SafeFileOperations.h"
#include "Base/Files/UniqueNameGenerator.h"
#include "Base/Log/Log.h"
#include "Content/Config/LauncherInfo.h"
#include "Platform/Time/Clock.h"
#include "Update/Actions/Foundation/Alerts/UpdaterAlerts.h"
#include "Update/Actions/Install/Plugins/InstallConfiguration.h"
#include "Update/Actions/Install/Plugins/UpdaterSignature.h"
#include "Update/Actions/Install/Plugins/UpdaterWindowChannel.h"
#include "Update/Notices/PageNotices.h"

using zm::String;
using zm::utils::LauncherInfoSingle;

namespace {

// Alerts carry the id itself in their pointer field, so it must not be dereferenced. The first
// updater has id 0, which makes its context null.
void* ContextOf(std::uint32_t id) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)); }

// The launcher process as the plug-ins see their module handle.
void* LauncherModule() {
  // A null name gives the handle of the main program; it is opened once and kept for the life of
  // the process.
  static void* const module = ::dlopen(nullptr, RTLD_NOW);
  return module;
}

// Changes the configuration in memory and then saves it. A throw can leave it partly changed, so
// both callers take a clone first and assign it back on failure.
void ApplyResultFlags(const String& part, std::uint32_t flags, bool succeeded) {
  if (flags & UPDATER_RESULT_CHECK_INTEGRITY) SetPartIntegrityOption(part, true, false);
  auto config = LauncherInfoSingle::Instance();
  if (flags & UPDATER_RESULT_RESET_VERSION) config->SetPartVersion(part, L"unknown");
  if (succeeded && (flags & UPDATER_RESULT_RESTART)) {
    config->settings.GetOptions().Set(zm::utils::INSTALL_MODE_APPLY_UPDATES);
  }
  SaveLauncherConfiguration();
}

}  // namespace

ActionRunUpdaters::ActionRunUpdaters(String name) : Action(std::move(name)) {}

ActionRunUpdaters::~ActionRunUpdaters() {
  while (!byId_.empty()) RemoveUpdater(byId_.begin()->first);
}

// Ids rise with each new path and byId_ is sorted by id, so plug-ins run in the order they were
// added. A known path returns its old id and does not count again towards progress.
std::uint32_t ActionRunUpdaters::AddUpdater(const wchar_t* path) {
  const String key(path);
  if (UpdaterRecord* known = FindUpdaterByPath(key)) return known->id;
  auto record = std::make_unique<UpdaterRecord>();
  record->id = nextId_++;
  record->path = key;
  byPath_[key] = record.get();
  const std::uint32_t id = record->id;
  byId_[id] = std::move(record);
  std::lock_guard<std::mutex> guard(progressLock_);
  addedCount_ += 1.0f;
  return id;
}

void ActionRunUpdaters::RemoveUpdater(std::uint32_t id) {
  const auto found = byId_.find(id);
  if (found == byId_.end()) return;
  found->second->plugin.Unload();
  // The path key lives in the record, so byPath_ is cleared before byId_ destroys that record.
  byPath_.erase(found->second->path);
  byId_.erase(found);
  std::lock_guard<std::mutex> guard(progressLock_);
  addedCount_ -= 1.0f;
}

ActionRunUpdaters::UpdaterRecord* ActionRunUpdaters::FindUpdater(std::uint32_t id) {
  const auto found = byId_.find(id);
  return found == byId_.end() ? nullptr : found->second.get();
}

ActionRunUpdaters::UpdaterRecord* ActionRunUpdaters::FindUpdaterByPath(const String& path) {
  const auto found = byPath_.find(path);
  return found == byPath_.end() ? nullptr : found->second;
}

double ActionRunUpdaters::GetProgress() {
  std::lock_guard<std::mutex> guard(progressLock_);
  if (addedCount_ <= 0.0f) return 0.0;
  // With two added, one succeeded and the other at 0.5, this is (0.5 + 1) / 2 = 0.75.
  return static_cast<double>((currentFraction_ + succeededCount_) / addedCount_);
}

void ActionRunUpdaters::SetCurrentProgress(float fraction) {
  std::lock_guard<std::mutex> guard(progressLock_);
  currentFraction_ = fraction;
}

void ActionRunUpdaters::OnRun() {
  // After a request at 5000 ms, steps do nothing until the clock reaches 65000, when the run is
  // reported done.
  if (IsRestartRequested()) {
    // The restart ends the run; when it does not come, the run ends anyway.
    if (zm::platform::GetClock().BootTimeMs() - restartRequestedAtMs_ >= kRestartWaitMs) {
      zm::utils::WriteLog(zm::utils::LOG_WARNING,
                          L"post-update process. The requested launcher restart has not happened; going on.");
      SetDone();
    }
    return;
  }
  // endRun stays true when no record is running, so an empty or fully finished list is done at
  // once. passedAll covers the step in which the last record finishes, where endRun is already
  // false.
  bool endRun = true;
  bool passedAll = true;
  for (const auto& entry : byId_) {
    if (IsRestartRequested()) return;
    UpdaterRecord& record = *entry.second;
    if (record.GetState() == UPDATER_NEW) record.SetState(UPDATER_RUNNING);
    if (record.GetState() != UPDATER_RUNNING) continue;
    endRun = false;
    passedAll = false;
    if (!pvt_StartUpdater(record)) {
      endRun = true;
      break;
    }
    std::int32_t finished = 0;
    std::int32_t succeeded = 0;
    std::uint32_t flags = 0;
    if (!pvt_CheckFinished(record, finished, succeeded, flags)) {
      endRun = true;
      break;
    }
    if (!finished) {
      if (!pvt_CheckProgress(record)) endRun = true;
      break;
    }
    if (!(succeeded ? pvt_OnUpdaterSucceeded(record, flags) : pvt_OnUpdaterFailed(record, flags))) {
      endRun = true;
      break;
    }
    passedAll = true;
  }
  // A restart asked for by the last plug-in is waited for like any other.
  if (IsRestartRequested()) return;
  if (endRun || passedAll) SetDone();
}

// Runs on every step for the running record, so Load and Start are also called on a plug-in that
// is already loaded; firstUse keeps the version query and the content hand-over to the first pass.
// False ends the run.
bool ActionRunUpdaters::pvt_StartUpdater(UpdaterRecord& record) {
  UpdaterInfo info;
  String publisherKey;
  {
    auto config = LauncherInfoSingle::Instance();
    info.language = config->settings.GetLang();
    publisherKey = config->settings.GetUpdaterPublisherKey();
  }
  info.workingFolder = zm::utils::LauncherPaths::Instance().GetPaths().GetWorkingDir();
  info.launcherModule = LauncherModule();
  // Without a main window that serves plug-ins there is none to hand over.
  info.mainWindow = UpdaterWindowChannel::Instance().IsOpen() ? record.plugin.MainWindow() : nullptr;
  if (info.language.empty()) info.language = L"unknown";

  const bool firstUse = !record.plugin.IsLoaded();
  String loadPath = record.path;
  loadPath.TrimLeft(L"\\?");
  if (firstUse && loadPath.size() > kMaxLoadPathLength) {
    zm::utils::WriteLog(zm::utils::LOG_ERROR,
                        String::Format(L"Updater's file path length exceeds maximum (%d). It is: %d",
                                       static_cast<int>(kMaxLoadPathLength), static_cast<int>(loadPath.size())));
  }

  const auto refuse = [this, &record] {
    PostAlert(updater_load_error(ContextOf(record.id), record.path.c_str()));
    SetFailed();
    return false;
  };
  try {
    if (!record.plugin.Load(loadPath, info, publisherKey)) {
      record.plugin.Unload();
      return refuse();
    }
    if (firstUse) {
      std::uint32_t version = 1;
      record.plugin.GetVersion(&version);
      zm::utils::WriteLog(zm::utils::LOG_INFO, String::Format(L"post-update process(id = %u): start", record.id));
      if (version >= 3 && !record.plugin.SetContent(&provider_, &provider2_, &provider3_)) return refuse();
    }
  } catch (...) {
    zm::utils::WriteLog(zm::utils::LOG_ERROR,
                        String::Format(L"post-update process(id = %u): got exception during init", record.id));
    return refuse();
  }

  if (record.plugin.Start()) return true;
  // The error text comes from the plug-in, so it is fetched before the unload.
  pvt_PostInnerError(record);
  record.plugin.Unload();
  return false;
}

// False means the query itself failed; a plug-in that finished badly still returns true, with
// succeeded at 0.
bool ActionRunUpdaters::pvt_CheckFinished(UpdaterRecord& record, std::int32_t& finished, std::int32_t& succeeded,
                                          std::uint32_t& flags) {
  finished = 0;
  succeeded = 0;
  flags = 0;
  if (record.plugin.GetFinished(&finished, &succeeded, &flags)) return true;
  pvt_PostInnerError(record);
  record.SetState(UPDATER_FINISHED);
  record.plugin.Unload();
  return false;
}

bool ActionRunUpdaters::pvt_CheckProgress(UpdaterRecord& record) {
  float fraction = 0.0f;
  if (record.plugin.GetProgress(&fraction)) {
    SetCurrentProgress(fraction);
    return true;
  }
  pvt_PostInnerError(record);
  record.SetState(UPDATER_FINISHED);
  record.plugin.Unload();
  return false;
}

// The order matters: the flags are saved first, the plug-in is unloaded before its file is
// renamed, and a restart is asked for last, once the file has its new name. False ends the run.
bool ActionRunUpdaters::pvt_OnUpdaterSucceeded(UpdaterRecord& record, std::uint32_t flags) {
  const String part = GetName();
  const auto copy = LauncherInfoSingle::Instance()->Clone();
  if (flags & (UPDATER_RESULT_RESTART | UPDATER_RESULT_CHECK_INTEGRITY | UPDATER_RESULT_RESET_VERSION)) {
    try {
      ApplyResultFlags(part, flags, true);
    } catch (const zm::Exception& failure) {
      LauncherInfoSingle::Instance()->Assign(copy);
      PostAlert(updater_inner_error(ContextOf(record.id), record.path.c_str(), failure.What(),
                                    failure.Message().c_str()));
      return false;
    }
  }

  PostAlert(updater_complete_alert(ContextOf(record.id), record.path.c_str()));
  record.SetState(UPDATER_FINISHED);
  record.plugin.Unload();
  {
    std::lock_guard<std::mutex> guard(progressLock_);
    succeededCount_ += 1.0f;
  }

  try {
    zm::utils::RenameFileSafe(record.path.c_str(),
                              (record.path + zm::utils::UniqueNameGenerator::Instance().MakeKillmeSuffix()).c_str());
  } catch (const zm::Exception& failure) {
    // Undoes the flags in memory and tries to save that as well. The completion alert has already
    // gone out, so this id gets both alerts, and no restart is requested.
    LauncherInfoSingle::Instance()->Assign(copy);
    try {
      SaveLauncherConfiguration();
    } catch (const zm::Exception&) {
      // The configuration in memory is restored; its file is the next save's.
    }
    PostAlert(updater_inner_error(ContextOf(record.id), record.path.c_str(), failure.What(),
                                  failure.Message().c_str()));
    return false;
  }
  // Its signature goes with it, for the same clean-up.
  const String signature = UpdaterSignatureName(record.path);
  try {
    zm::utils::RenameFileSafe(signature.c_str(),
                              (signature + zm::utils::UniqueNameGenerator::Instance().MakeKillmeSuffix()).c_str());
  } catch (const zm::Exception& failure) {
    zm::utils::WriteLog(zm::utils::LOG_WARNING, String::Format(L"post-update process(id = %u): %s: %s", record.id,
                                                               failure.What(), failure.Message()));
  }

  // A reset version brings a restart even without the restart flag; an integrity check alone does
  // not.
  if (flags & (UPDATER_RESULT_RESTART | UPDATER_RESULT_RESET_VERSION)) pvt_RequestRestart();
  return true;
}

// A reported failure posts the plug-in's own error text, then still honours its flags. True lets
// the next plug-in start; false is returned only with a restart pending.
bool ActionRunUpdaters::pvt_OnUpdaterFailed(UpdaterRecord& record, std::uint32_t flags) {
  pvt_PostInnerError(record);
  record.SetState(UPDATER_FINISHED);
  record.plugin.Unload();

  if (flags & (UPDATER_RESULT_CHECK_INTEGRITY | UPDATER_RESULT_RESET_VERSION)) {
    const auto copy = LauncherInfoSingle::Instance()->Clone();
    try {
      // The restart bit is masked out and succeeded is false, so a failed plug-in cannot switch on
      // the apply-updates mode.
      ApplyResultFlags(GetName(), flags & ~UPDATER_RESULT_RESTART, false);
    } catch (const zm::Exception&) {
      LauncherInfoSingle::Instance()->Assign(copy);
    }
  }
  if (flags & (UPDATER_RESULT_RESTART | UPDATER_RESULT_RESET_VERSION)) {
    pvt_RequestRestart();
    return false;
  }
  return true;
}

void ActionRunUpdaters::pvt_PostInnerError(UpdaterRecord& record) {
  const UpdaterChar* first = nullptr;
  const UpdaterChar* second = nullptr;
  record.plugin.GetError(&first, &second);
  const String firstText = FromUpdaterText(first);
  const String secondText = FromUpdaterText(second);
  PostAlert(updater_inner_error(ContextOf(record.id), record.path.c_str(), firstText.c_str(), secondText.c_str()));
}

void ActionRunUpdaters::pvt_RequestRestart() {
  PostRestartLauncher(true, nullptr);
  // The time is set before the flag, because OnRun uses the time once it sees the flag.
  restartRequestedAtMs_ = zm::platform::GetClock().BootTimeMs();
  restartRequested_.Store(1);
}
