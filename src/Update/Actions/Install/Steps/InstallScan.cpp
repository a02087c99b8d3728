/*
 * Finds out what an installation has to process and what it is worth in progress units.
 * ScanPatches sends each patch folder through SysScanFolder, whose callback OnScanEntry fills the
 * entry's path map; the weights of paths, plug-ins and deletions then make up the total.
 * FolderScan carries the context through the callback's untyped pointer. PrepareUpdatersOnly
 * replaces all this when only plug-ins are to run.
 */
#include "Update/Actions/Install/Steps/InstallScan.h"

#include "Base/Errors/Exception.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/FileOperations.h"
#include "Base/Log/Log.h"
#include "Platform/Errors/WindowsErrors.h"
#include "Update/Actions/Foundation/AlertDispatch.h"
#include "Update/Actions/Foundation/Alerts/InstallPatchAlerts.h"
#include "Update/Actions/Install/Plugins/UpdaterPluginFiles.h"

namespace install {
namespace {

// The Windows error of a failed scan; never 0, so a failure always stops.
std::int32_t FailureCode(const zm::Exception& failure) {
  std::uint32_t code = 0;
  DispatchAlert(failure, [&](const zm::SysException& system) { code = system.GetErrorCode(); });
  // Anything but a SysException leaves code at 0, which ScanPatches' caller would read as success,
  // so a fixed error replaces it.
  return code != 0 ? static_cast<std::int32_t>(code) : static_cast<std::int32_t>(zm::win32::ERROR_INTERNAL_ERROR);
}

// What the scan callback records into.
struct FolderScan {
  PatchEntry& entry;
  const std::vector<zm::String>& decodeExtensions;
  const StepReporting& reporting;
};

// Records one path of the scanned folder.
bool OnScanEntry(void* user, zm::utils::SYS_FILE_OPERATION operation, const wchar_t* path, const wchar_t*, bool,
                 std::int64_t, std::int64_t) {
  if (operation != zm::utils::SFO_SCAN_FOLDER) return true;
  auto& scan = *static_cast<FolderScan*>(user);
  // False ends the walk, and ScanPatches takes it as a stop rather than an error.
  if (scan.reporting.IsStopRequested()) return false;
  const zm::String name(path);
  // The unpack marker and files on their way out stay where they are.
  if (name.EndsWith(L"/.unpack") || name.EndsWith(L".killme")) return true;
  bool isDiff = false;
  // One matching suffix is enough; with an empty list every path counts as a plain file.
  for (const zm::String& extension : scan.decodeExtensions) {
    if (name.EndsWith(extension)) {
      isDiff = true;
      break;
    }
  }
  PatchEntry& entry = scan.entry;
  // Assigned by key, so a path reported twice is kept and weighed once.
  entry.files[name] =
      PatchFile{entry.folder, isDiff, isDiff ? InstallProgress::kDiffUnits : InstallProgress::kFileUnits};
  return true;
}

}  // namespace

std::int32_t CountUpdaterDlls(const zm::String& folder, const zm::String& partName) {
  // The same lookup picks the plug-ins that RunPostUpdateProcesses runs.
  return static_cast<std::int32_t>(FindUpdaterPlugins(folder, partName).size());
}

PatchEntry PrepareUpdatersOnly(const zm::String& gameFolder, const zm::String& partName, InstallProgress& progress) {
  progress.SetSource(InstallProgress::SOURCE_UPDATERS);
  PatchEntry entry;
  entry.updaterUnits = InstallProgress::kUpdaterUnits * CountUpdaterDlls(gameFolder, partName);
  progress.SetTotal(entry.updaterUnits);
  return entry;
}

std::int32_t ScanPatches(std::list<PatchEntry>& patches, const zm::String& partName,
                         const std::vector<zm::String>& decodeExtensions, StepReporting& reporting) {
  InstallProgress& progress = reporting.progress;
  progress.SetSource(InstallProgress::SOURCE_INSTALL);
  std::int32_t sum = 0;
  for (PatchEntry& entry : patches) {
    // A missing folder adds no path or plug-in units, but its listed deletions are still counted
    // below.
    if (!zm::utils::SysPathExists(entry.folder.c_str())) continue;
    FolderScan scan{entry, decodeExtensions, reporting};
    try {
      if (!zm::utils::SysScanFolder(entry.folder.c_str(), OnScanEntry, &scan)) {
        reporting.alerts.Post(install_patch_bindiff_complete_alert());
        zm::utils::WriteLog(zm::utils::LOG_INFO, L"apply bin-diffs. aborted");
        // The total stays unset here, as no step is to follow a stop.
        return 0;
      }
    } catch (const zm::Exception& failure) {
      reporting.alerts.PostLogged(failure);
      return FailureCode(failure);
    }
    for (const auto& file : entry.files) entry.diffUnits += file.second.weight;
    sum += entry.diffUnits;
    entry.updaterUnits = InstallProgress::kUpdaterUnits * CountUpdaterDlls(entry.folder, partName);
    sum += entry.updaterUnits;
  }

  progress.SetSource(InstallProgress::SOURCE_CLEAR);
  // Each deletion is one unit. A patch with two plain files, one diff and three deletions adds 2 *
  // kFileUnits + kDiffUnits + 3, plus its plug-ins.
  for (const PatchEntry& entry : patches) sum += entry.serviceFile.GetFilesToDeleteCount();
  progress.SetTotal(sum);
  return 0;
}

}  // namespace install
