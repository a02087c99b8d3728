// The preparation of an installation: every patch folder scanned into its
// ordered map of paths, each weighed for the progress figure.

#include <cstdint>

#include "Base/Errors/Exception.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/FileOperations.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Log/Log.h"
#include "Platform/Errors/WindowsErrors.h"
#include "Update/Actions/Foundation/Alerts/InstallPatchAlerts.h"
#include "Update/Actions/Install/ActionInstall.h"
#include "Update/Actions/Install/Plugins/UpdaterPluginFiles.h"

namespace install {
namespace {

// The Windows error of a failed scan; never 0, so a failure always stops.
std::int32_t FailureCode(const zm::Exception& failure) {
  const auto* system = dynamic_cast<const zm::SysException*>(&failure);
  const std::uint32_t code = system ? system->GetErrorCode() : 0;
  return code != 0 ? static_cast<std::int32_t>(code) : static_cast<std::int32_t>(zm::win32::ERROR_INTERNAL_ERROR);
}

}  // namespace

std::int32_t CountUpdaterDlls(const zm::String& folder, const zm::String& partName) {
  return static_cast<std::int32_t>(FindUpdaterPlugins(folder, partName).size());
}

bool OnScanEntry(void* user, zm::utils::SYS_FILE_OPERATION operation, const wchar_t* path, const wchar_t*, bool,
                 std::int64_t, std::int64_t) {
  if (operation != zm::utils::SFO_SCAN_FOLDER) return true;
  auto& context = *static_cast<WorkerContext*>(user);
  if (context.IsStopRequested()) return false;
  const zm::String name(path);
  // The unpack marker and files on their way out stay where they are.
  if (name.EndsWith(L"/.unpack") || name.EndsWith(L".killme")) return true;
  bool isDiff = false;
  for (const zm::String& extension : context.Library().decodeExtensions) {
    if (name.EndsWith(extension)) {
      isDiff = true;
      break;
    }
  }
  ActionInstall::PatchEntry& entry = *context.currentEntry;
  entry.files[name] = ActionInstall::PatchFile{entry.folder, isDiff,
                                               isDiff ? ActionInstall::kDiffUnits : ActionInstall::kFileUnits};
  return true;
}

std::int32_t PrepareInstall(WorkerContext& context) {
  ActionInstall& action = context.action;
  const zm::String gameFolder = zm::utils::LauncherPaths::Instance().GetPaths().GetWorkingDirUnc();
  if (context.updatersOnly) {
    action.pvt_SetProgressSource(ActionInstall::PROGRESS_SOURCE_UPDATERS);
    context.installList.clear();
    context.installList.emplace_back();
    action.pvt_SetCurrentEntry(context.installList.begin());
    const std::int32_t units = ActionInstall::kUpdaterUnits * CountUpdaterDlls(gameFolder, context.partName);
    context.installList.front().updaterUnits = units;
    action.pvt_SetTotal(units);
    return 0;
  }

  action.pvt_SetProgressSource(ActionInstall::PROGRESS_SOURCE_INSTALL);
  std::int32_t sum = 0;
  for (auto entry = context.installList.begin(); entry != context.installList.end(); ++entry) {
    action.pvt_SetCurrentEntry(entry);
    if (!zm::utils::SysPathExists(entry->folder.c_str())) continue;
    try {
      if (!zm::utils::SysScanFolder(entry->folder.c_str(), OnScanEntry, &context)) {
        action.PostAlert(install_patch_bindiff_complete_alert());
        zm::utils::WriteLog(zm::utils::LOG_INFO, L"apply bin-diffs. aborted");
        return 0;
      }
    } catch (const zm::Exception& failure) {
      action.pvt_PostAlertLogged(failure);
      return FailureCode(failure);
    }
    for (const auto& file : entry->files) entry->diffUnits += file.second.weight;
    sum += entry->diffUnits;
    entry->updaterUnits = ActionInstall::kUpdaterUnits * CountUpdaterDlls(entry->folder, context.partName);
    sum += entry->updaterUnits;
  }

  action.pvt_SetProgressSource(ActionInstall::PROGRESS_SOURCE_CLEAR);
  for (const ActionInstall::PatchEntry& entry : context.installList) sum += entry.serviceFile.GetFilesToDeleteCount();
  action.pvt_SetTotal(sum);
  return 0;
}

}  // namespace install
