#include "Update/Actions/Install/ActionInstall.h"

#include <exception>
#include <utility>

#include "Base/Errors/Exception.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Log/Log.h"
#include "Base/Threads/Stopwatch.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/ContentTexts.h"
#include "Engines/Keldiff/KeldiffObject.h"
#include "Update/Actions/Foundation/Alerts/InstallPatchAlerts.h"
#include "Update/Actions/Foundation/Alerts/UpdaterAlerts.h"
#include "Update/Actions/Foundation/PatchFolder.h"
#include "Update/Actions/Install/Diffs/DiffResults.h"
#include "Update/Actions/Install/Plugins/InstallConfiguration.h"
#include "Update/Actions/Install/Plugins/InstallStatistics.h"
#include "Update/Notices/PageNotices.h"

using zm::String;
using zm::utils::ConfiguredText;

namespace {

String StatusText(const String& partText, const wchar_t* key) {
  return String::Format(L"%s %s", partText, ConfiguredText(key));
}

template <typename Kind>
bool Is(const zm::Alert& alert) {
  return dynamic_cast<const Kind*>(&alert) != nullptr;
}

}  // namespace

namespace install {

WorkerContext::WorkerContext(ActionInstall& owner, const String& part)
    : action(owner), partName(part), partDisplayText(zm::utils::GetUpdateTargetPartText(part)) {
  currentEntry = installList.end();
}

}  // namespace install

bool ActionInstall::PatchEntry::LoadServiceFile(const String& patchFolder) {
  folder = patchFolder;
  serviceFile.SetRoot(patchFolder);
  return serviceFile.Load();
}

ActionInstall::DiffLibrary ActionInstall::DiffLibrary::Default() {
  DiffLibrary library;
  library.create = [] { return static_cast<keldiff::keldiffInterface*>(new keldiff::keldiffobj()); };
  library.release = [](keldiff::keldiffInterface* object) { delete static_cast<keldiff::keldiffobj*>(object); };
  for (int i = 0; i < keldiff::kDecodeExtensionCount; ++i) {
    library.decodeExtensions.emplace_back(keldiff::kDecodeExtensions[i]);
  }
  return library;
}

ActionInstall::ActionInstall(String name) : ActionInstall(std::move(name), DiffLibrary::Default()) {}

ActionInstall::ActionInstall(String name, DiffLibrary library)
    : Action(std::move(name)),
      context_(std::make_unique<install::WorkerContext>(*this, GetName())),
      library_(std::move(library)) {}

ActionInstall::~ActionInstall() { pvt_Teardown(); }

void ActionInstall::SetUpdatersOnly(bool updatersOnly) { context_->updatersOnly = updatersOnly; }

void ActionInstall::AddPatch(const String& folder) {
  PatchEntry entry;
  String patchFolder = folder;
  patchFolder.TrimRight(L"/\\");
  entry.LoadServiceFile(patchFolder + L"/");
  context_->installList.push_back(std::move(entry));
  std::lock_guard<std::mutex> guard(lock_);
  context_->currentEntry = context_->installList.end();
}

bool ActionInstall::Start() {
  const String& partText = context_->partDisplayText;
  String status;
  if (context_->updatersOnly) {
    PostSetProgressButton(PROGRESS_BUTTON_CANCEL_DISABLED, false);
    PostSetLaunchButtonEnabled(false);
    status = StatusText(partText, L"UPDATE_TARGET_STATE_UPDATERS_INIT");
  } else {
    PostSetProgressButton(PROGRESS_BUTTON_CANCEL, false);
    status = StatusText(partText, L"UPDATE_TARGET_STATE_INSTALL_INIT");
  }
  PostSetStatusMsg(status.c_str(), PROGRESS_KIND_INSTALLING, 0);
  PostSetProgressBar(0, L"", L"");
  lastStatusSeconds_ = zm::utils::GetTickSeconds();
  return true;
}

void ActionInstall::OnRun() {
  if (!workerStarted_) {
    workerStarted_ = true;
    worker_.Start([this](const WorkerStop&) { pvt_ThreadProc(); });
  }
  const bool running = worker_.IsStarted() && !worker_.WaitEnded(1);

  String failureText;
  const bool sound = pvt_ReportResult(failureText);
  if (sound) pvt_PostProgressStatus();
  if (running && sound) return;

  if (!sound) {
    // The worker, if still running, is stopped when the owner deletes us.
    SetFailed();
    RefreshLaunchButtonEnabled();
    PostCriticalErrorWithFooter(context_->partDisplayText.c_str(), failureText.c_str(), 0);
  } else {
    PostSetProgressButton(PROGRESS_BUTTON_CANCEL, false);
    bool completed = false;
    {
      auto config = zm::utils::LauncherInfoSingle::Instance();
      completed = config->GetContent().HasCompletedAppTypePart();
    }
    PostLaunchButtonState(completed);
  }
  SetDone();
}

bool ActionInstall::pvt_ReportResult(String& failureText) {
  zm::AlertPtr failure;
  while (zm::AlertPtr alert = PopAlert()) {
    InstallStatistics::Get().SetUpdateStatsPending();
    if (alert->Category() == zm::Alert::kCategoryNotification) {
      if (Is<install_patch_bindiff_started_alert>(*alert)) {
        PostSetProgressButton(PROGRESS_BUTTON_CANCEL, false);
      } else if (Is<install_patch_updaters_started_alert>(*alert)) {
        const String status = StatusText(context_->partDisplayText, L"UPDATE_TARGET_STATE_UPDATERS_INIT");
        PostSetStatusMsg(status.c_str(), PROGRESS_KIND_INSTALLING, 0);
        PostSetProgressButton(PROGRESS_BUTTON_CANCEL_DISABLED, false);
        PostSetLaunchButtonEnabled(false);
      } else if (Is<updater_complete_alert>(*alert)) {
        pvt_SetLauncherRestartRequired();
      }
      continue;
    }
    if (alert->Category() != zm::Alert::kCategoryError) continue;
    // The file was left alone and the part marked for an integrity check.
    if (Is<install_patch_bindiff_apply_error>(*alert) || Is<install_patch_bindiff_format_error>(*alert) ||
        Is<install_patch_bindiff_checksum_error>(*alert)) {
      continue;
    }
    failure = alert;
    break;
  }
  if (!failure) return true;

  ShowUpdateFailedState(ConfiguredText(L"UPDATE_STATE_CANCELED").c_str());
  if (Is<install_patch_bindiff_not_enough_space_error>(*failure)) {
    failureText = String::Format(ConfiguredText(L"APP_ERROR_DISK_FULL1").c_str(),
                                 zm::utils::GetPathDriveRoot(GetPatchFolder()));
  } else if (Is<install_patch_bindiff_mark_integrity_error>(*failure)) {
    failureText = String::Format(ConfiguredText(L"APP_ERROR_SAVE_CONFIG_FILE").c_str(),
                                 zm::utils::MakeUiPathSpan(failure->Message()));
  } else {
    failureText = ConfiguredText(L"UPDATE_ERROR_INSTALL_PATCH");
  }
  return false;
}

void ActionInstall::pvt_ThreadProc() {
  install::WorkerContext& context = *context_;
  InstallStatistics& statistics = InstallStatistics::Get();
  try {
    statistics.OnPartInstallStarted();
    const std::int32_t prepared = install::PrepareInstall(context);
    if (prepared != 0 || pvt_IsStopRequested()) return;

    if (context.updatersOnly) {
      pvt_SetCurrentEntry(context.installList.begin());
      if (install::RunPostUpdateProcesses(context) && !pvt_IsStopRequested()) pvt_OnUpdatersDone();
      return;
    }

    if (install::InitDiffLibrary(context) != 0) return;
    bool result = false;
    for (auto entry = context.installList.begin(); entry != context.installList.end(); ++entry) {
      pvt_SetCurrentEntry(entry);
      result = install::ApplyBinDiffs(context);
      if (!result || pvt_IsStopRequested()) break;
      pvt_OnBinDiffsDone();
      result = install::RunPostUpdateProcesses(context);
      if (!result || pvt_IsStopRequested()) break;
      pvt_OnUpdatersDone();
      result = install::MakeCleaning(context);
      install::RemoveServiceFile(context);
      if (!result || pvt_IsStopRequested()) break;
      pvt_OnPatchDone();
    }
    keldiff::keldiffInterface* library = nullptr;
    {
      std::lock_guard<std::mutex> guard(lock_);
      library = std::exchange(context.diffLibrary, nullptr);
      decoding_ = false;
    }
    library_.release(library);
    statistics.OnPartInstallFinished(result);
  } catch (const zm::Exception& failure) {
    pvt_PostAlertLogged(failure);
  } catch (const std::exception& failure) {
    pvt_PostAlertLogged(zm::UsrException(String(failure.what()), ZM_HERE));
  } catch (...) {
    pvt_PostAlertLogged(zm::UsrException(L"Unknown error", ZM_HERE));
  }
}

void ActionInstall::pvt_Teardown() {
  stopFlag_.Store(1);
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (context_->diffLibrary) {
      context_->diffLibrary->Cancel();
      decoding_ = false;
    }
  }
  if (worker_.IsStarted()) worker_.Stop(std::nullopt);
  // A worker that ended early leaves its library behind.
  if (context_->diffLibrary) library_.release(std::exchange(context_->diffLibrary, nullptr));
  pvt_SetTotal(0);
  std::lock_guard<std::mutex> guard(lock_);
  context_ = std::make_unique<install::WorkerContext>(*this, GetName());
  progressSource_ = PROGRESS_SOURCE_NONE;
}

bool ActionInstall::pvt_MarkIntegrity(const zm::Alert& alert) {
  const String& part = context_->partName;
  try {
    SetPartIntegrityOption(part, true, true);
    pvt_PostAlertLogged(alert);
    return true;
  } catch (const zm::Exception&) {
    try {
      SetPartIntegrityOption(part, false, false);
    } catch (const zm::Exception&) {
      // Nothing is saved on this way back.
    }
    pvt_PostAlertLogged(alert);
    const wchar_t* configuration = zm::utils::LauncherPaths::Instance().GetPaths().GetLauncherInfoFilePath();
    pvt_PostAlertLogged(install_patch_bindiff_mark_integrity_error(nullptr, configuration));
    return false;
  }
}

void ActionInstall::pvt_PostAlertLogged(const zm::Alert& alert) {
  zm::utils::WriteLog(zm::utils::LOG_ERROR,
                      String::Format(L"apply bin-diffs. what: %s. msg: %s", alert.What(), alert.Message()));
  PostAlert(alert);
}

void ActionInstall::pvt_ForwardUpdaterAlert(const zm::Alert& alert) {
  if (alert.Category() == zm::Alert::kCategoryError) {
    if (const auto* updater = dynamic_cast<const updater_alert*>(&alert)) zm::LogUpdaterAlert(*updater);
  }
  PostAlert(alert);
}
