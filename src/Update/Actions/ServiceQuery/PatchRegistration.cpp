/*
 * Takes parsed patch information and settles what is left to do for it. The volumes are first
 * matched with the files on disk, kept from cleanup and logged; then the statistics receive the
 * language and versions; last, each archive's unpack marker is looked up. A preload leaves before
 * the marker check, and information without archives leaves before all of these steps. Both the
 * archives in info and the shared statistics are changed on the way.
 */
#include "Update/Actions/ServiceQuery/PatchRegistration.h"

#include "Base/Files/FileInfo.h"
#include "Base/Log/Log.h"
#include "Content/Config/ContentQueries.h"
#include "Content/Config/LauncherInfo.h"
#include "Update/Actions/Cleanup/ActionClearUpdates.h"
#include "Update/Actions/Foundation/PatchFilesOnDisk.h"
#include "Update/Actions/ServiceQuery/UpdateInfoStatistics.h"

using zm::String;
using zm::utils::LOG_INFO;
using zm::utils::WriteLog;

namespace {

void KeepAndLogPatchFiles(const zm::PatchInfo& info) {
  const bool preload = info.IsPreload();
  for (const zm::PatchInfo::ArchivePtr& archive : info.GetArchives()) {
    for (const zm::PatchInfo::VolumePtr& volume : archive->GetVolumes()) {
      ActionClearUpdates::KeepFile(volume->fileName);
      if (preload) ActionClearUpdates::KeepFile(volume->fileName + L".download");
      const String already = volume->state == zm::PatchInfo::ArchiveVolumeFile::VFS_COMPLETE
                                 ? String::Format(L", has been already %s", preload ? L"preloaded" : L"downloaded")
                                 : String();
      WriteLog(LOG_INFO, String::Format(L"file name: \"%s\", size: %.0f%s ", volume->fileName,
                                        static_cast<double>(volume->size), already));
    }
  }
}

}  // namespace

bool RegisterPatchInfo(zm::PatchInfo& info) {
  const String target = info.target;
  const bool preload = info.IsPreload();
  if (info.AreAllPartsLatest()) {
    WriteLog(LOG_INFO, String::Format(L"Target (%s) is up to date %s", target,
                                      preload ? L"but preload data exists" : L""));
  }
  if (info.GetArchives().empty()) return true;
  if (!preload) {
    WriteLog(LOG_INFO, String::Format(L"Patch for part %s is available. version_from: %s, version_to: %s", target,
                                      info.version_from, info.version_to));
  }
  // The parser leaves volumes as VFS_HTTP or VFS_GET_TORRENT, so this scan has to come before the
  // logging below, which looks for VFS_COMPLETE.
  ScanDownloadedPatchFiles(info);
  KeepAndLogPatchFiles(info);

  UpdateInfoStatistics& statistics = UpdateInfoStatistics::Get();
  String language;
  String statsPart;
  String statsPartVersion;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    language = config->settings.GetLang();
    statsPart = config->GetContent().GetStatsPartName();
    statsPartVersion = config->GetPartVersion(statsPart);
  }
  // The word "preload" is recorded as both versions, and the interruption marks and the marker
  // check below are skipped.
  if (preload) {
    statistics.SetVersionsAndLanguage(language, L"preload", L"preload");
    return true;
  }
  if (IsInterruptedDownload(info)) statistics.MarkPartInterrupted(UpdateInfoStatistics::kDownload);
  if (zm::utils::IsStatsPart(target)) {
    statistics.SetVersionsAndLanguage(language, info.version_from, info.version_to);
  } else if (!zm::utils::IsSystemPart(target)) {
    // A part that is neither the statistics part nor a system part records the statistics part's
    // installed version and an empty target version; a system part records no versions here.
    statistics.SetVersionsAndLanguage(language, statsPartVersion, String());
  }

  bool allUnpacked = true;
  for (const zm::PatchInfo::ArchivePtr& archive : info.GetArchives()) {
    // The unpacking stage writes the marker as an empty file; a folder of
    // that name counts too. Either way the archive is unpacked, so a run
    // after an interrupted install goes on to install.
    const String unpackDir = archive->GetUnpackDir(target);
    // The loop does not stop at the first missing marker: with markers for archives 1 and 3 of
    // three the result is false, yet 1 and 3 are still marked complete.
    if (!zm::utils::SysPathExists(unpackDir.c_str())) {
      allUnpacked = false;
    } else {
      WriteLog(LOG_INFO, String::Format(L"%s is already unpacked", archive->GetBaseName()));
      archive->SetVolumesDownloaded(true);
      archive->SetVolumesState(zm::PatchInfo::ArchiveVolumeFile::VFS_COMPLETE);
      statistics.MarkPartInterrupted(UpdateInfoStatistics::kInstall);
    }
  }
  return allUnpacked;
}
