// The bin-diff step of an installation: one patch folder applied to the
// game folder. Folders are created and whole files moved over the game's
// files; diffs are decoded against the game's files into temporary outputs,
// and an output replaces its game file only when its Adler-32 is the one
// the diff's name gives. Failed files are retried, skipped with the part
// marked for an integrity check, or end the installation.
//
// Every name below the patch folder reaches the game folder as a validated
// relative name through the no-links helper.

#include "Update/Actions/Install/Steps/InstallBinDiffs.h"

#include <exception>

#include "Base/Errors/Exception.h"
#include "Base/Files/BeneathRoot.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/RelativePath.h"
#include "Base/Files/SafeFileOperations.h"
#include "Base/Log/Log.h"
#include "Engines/Keldiff/ResultCodes.h"
#include "Platform/Time/Clock.h"
#include "Platform/Errors/WindowsErrors.h"
#include "Update/Actions/Foundation/Alerts/InstallPatchAlerts.h"
#include "Update/Actions/Install/Diffs/DiffFileName.h"
#include "Update/Actions/Install/Diffs/DiffResults.h"
#include "Update/Actions/Install/Plugins/InstallStatistics.h"

namespace install {
namespace {

using zm::String;

constexpr int kDecodeAttempts = 5;
constexpr std::uint32_t kRetryWaitMs = 1000;
constexpr std::int32_t kDecodeSlotWeight = 60;
constexpr std::int32_t kChecksumSlotWeight = 40;
constexpr std::uint32_t kChecksumBlockMiB = 2;

const wchar_t kServiceFolder[] = L"_service";

InstallStatistics& Statistics() { return InstallStatistics::Get(); }

// The part of path below the patch folder root; empty for the root itself.
String RelativeOf(const String& path, const String& root) {
  return path.size() > root.size() ? path.substr(root.size()) : String();
}

// A name from the patch folder as a name under the game folder; raises
// ERROR_INVALID_PARAMETER for one the validator refuses.
String CheckedRelative(const String& relative, const String& shown) {
  String normalized;
  if (!zm::utils::NormalizeRelativePath(relative, normalized)) {
    ZM_THROW_SYSFO(zm::win32::ERROR_INVALID_PARAMETER, zm::utils::SFO_MOVE_FILE, shown, String());
  }
  return normalized;
}

// Places a whole file or folder of the patch into the game folder; the
// folder a file goes to is made first.
void InstallWholePath(const String& gameFolder, const String& path, const String& root, const String& relative,
                      bool isFolder) {
  const String target = CheckedRelative(relative, path);
  if (isFolder) {
    zm::utils::CreateFoldersBeneath(gameFolder, target);
    return;
  }
  const std::size_t separator = target.rfind(L'/');
  if (separator != String::npos) zm::utils::CreateFoldersBeneath(gameFolder, target.substr(0, separator));
  String rootFolder = root;
  rootFolder.TrimRight(L"/\\");
  zm::utils::MoveBeneathSafe(rootFolder, target, gameFolder, target);
}

// The checksum slot of the step progress; false when a stop is requested.
bool OnChecksumProgress(void* user, float fraction) {
  const auto& reporting = *static_cast<const StepReporting*>(user);
  if (reporting.IsStopRequested()) return false;
  reporting.progress.SetStepFraction(1, fraction);
  return true;
}

}  // namespace

std::int32_t InitDiffLibrary(DiffDecoder& decoder, InstallAlertSink& alerts) {
  if (decoder.IsCreated()) {
    zm::utils::WriteLog(zm::utils::LOG_WARNING,
                        L"apply bin-diffs. Unable initialize keldiff library, keldiff object already created.");
    return 0;
  }
  String text = L"Unable initialize keldiff library. Object is NULL.";
  bool created = false;
  try {
    created = decoder.Create();
  } catch (const zm::Exception& failure) {
    text = failure.Message();
  } catch (...) {
    text = L"Unable initialize keldiff library. Unknown error";
  }
  if (created) return 0;
  alerts.PostLogged(install_patch_bindiff_init_error(nullptr, text.c_str()));
  Statistics().MarkInterrupted();
  // Never 0: the worker must not go on without a library.
  return static_cast<std::int32_t>(zm::win32::ERROR_INTERNAL_ERROR);
}

bool ApplyBinDiffs(std::map<String, PatchFile>& files, DiffDecoder& decoder, const String& gameFolder,
                   StepReporting& reporting) {
  InstallProgress& progress = reporting.progress;
  InstallAlertSink& alerts = reporting.alerts;
  progress.SetSource(InstallProgress::SOURCE_INSTALL);
  alerts.Post(install_patch_bindiff_started_alert());
  const String serviceFile = zm::ServiceXml::GetServiceFileRelativePath();
  bool result = true;

  // A failed file operation after which nothing more of the patch is done.
  const auto fail = [&](const zm::Alert& failure) {
    alerts.PostLogged(failure);
    Statistics().MarkInterrupted();
    result = false;
  };

  while (!files.empty() && !reporting.IsStopRequested()) {
    const String path = files.begin()->first;
    const PatchFile record = files.begin()->second;
    files.erase(files.begin());
    bool isFolder = false;
    isFolder = zm::utils::SysPathExists(path.c_str(), &isFolder) && isFolder;

    // A whole file supersedes the diffs of the same target that follow it.
    if (!isFolder && !files.empty()) {
      const auto next = files.begin();
      const String prefix = path + L".";
      if (next->second.isDiff && next->first.compare(0, prefix.size(), prefix) == 0) {
        const String superseded = next->first;
        const std::int32_t weight = next->second.weight;
        files.erase(next);
        zm::utils::WriteLog(zm::utils::LOG_INFO,
                            String::Format(L"apply bin-diffs. delete file: name=\"%s\"", superseded));
        try {
          zm::utils::KillFileSafe(superseded.c_str());
          progress.AddDone(weight);
        } catch (const zm::Exception& failure) {
          fail(failure);
          break;
        }
      }
    }

    const String relative = RelativeOf(path, record.root);
    if (!record.isDiff) {
      if (isFolder && (relative.empty() || relative == kServiceFolder)) continue;
      if (!isFolder && relative == serviceFile) continue;
      try {
        InstallWholePath(gameFolder, path, record.root, relative, isFolder);
        progress.AddDone(record.weight);
      } catch (const zm::Exception& failure) {
        fail(failure);
        break;
      }
      continue;
    }

    const std::size_t separator = path.find_last_of(L"/\\");
    const String folder = separator == String::npos ? String() : RelativeOf(path.substr(0, separator), record.root);
    const String name = separator == String::npos ? String() : path.substr(separator + 1);
    zm::utils::WriteLog(zm::utils::LOG_INFO, String::Format(L"apply bin-diffs. process file: name=\"%s\"", name));
    Statistics().BeginInstallTiming();

    DiffFileName diff;
    String targetRelative;
    if (!ParseDiffFileName(name, diff) ||
        !zm::utils::NormalizeRelativePath(folder.empty() ? diff.target : folder + L"/" + diff.target,
                                          targetRelative)) {
      Statistics().MarkInterrupted();
      if (!alerts.MarkIntegrity(install_patch_bindiff_format_error(nullptr, path.c_str()))) break;
      progress.AddDone(record.weight);
      continue;
    }

    const String target = zm::utils::JoinPath(gameFolder, targetRelative);
    const String output = zm::utils::MakeTempFilePath(target);
    progress.SetStepProgress({kDecodeSlotWeight, kChecksumSlotWeight}, record.weight);
    const bool existed = zm::utils::SysPathExists(target.c_str());

    // Deletes our own files; a failure ends the patch.
    const auto kill = [&](std::initializer_list<const String*> paths) {
      try {
        for (const String* victim : paths) zm::utils::KillFileSafe(victim->c_str());
        return true;
      } catch (const zm::Exception& failure) {
        fail(failure);
        return false;
      }
    };
    // After a cancel or a stop: the loop ends whatever the deletion does.
    const auto discardOutput = [&] {
      try {
        zm::utils::KillFileSafe(output.c_str());
      } catch (const zm::Exception& failure) {
        alerts.PostLogged(failure);
        Statistics().MarkInterrupted();
      }
    };

    int code = 0;
    bool threw = false;
    String thrownText = L"Unknown error";
    for (int attempt = 1; attempt <= kDecodeAttempts; ++attempt) {
      Statistics().BeginFileDiffTiming();
      try {
        code = decoder.Decode(target, output, path);
      } catch (const std::exception& failure) {
        threw = true;
        thrownText = String(failure.what());
      } catch (...) {
        threw = true;
      }
      if (threw || reporting.IsStopRequested()) break;
      Statistics().RecordFileDiffTime(path, code);
      if (!zm::ShouldRetryDiff(diff.extension, existed, code)) break;
      zm::utils::WriteLog(zm::utils::LOG_INFO,
                          String::Format(L"apply bin-diffs. file=\"%s\", error=\"%d\" ... retrying in %d sec (retry %d of %d)",
                                         path, code, 1, attempt, kDecodeAttempts));
      zm::platform::SleepMs(kRetryWaitMs);
      Statistics().MarkInterrupted();
    }

    if (threw) {
      // Whatever the decode left is not trusted: the file is skipped.
      Statistics().MarkInterrupted();
      if (!alerts.MarkIntegrity(install_patch_bindiff_apply_error(nullptr, path.c_str(), thrownText.c_str()))) {
        break;
      }
      if (!kill({&path, &output})) break;
    } else if (code != 0) {
      const String text = zm::GetDiffErrorText(decoder.Object(), diff.extension, code);
      if (code == keldiff::kResultDiskFull) {
        alerts.PostLogged(install_patch_bindiff_not_enough_space_error(nullptr, path.c_str(), text.c_str()));
        result = false;
        Statistics().MarkInterrupted();
        break;
      }
      Statistics().MarkInterrupted();
      if (code == keldiff::kResultCanceled) {
        discardOutput();
        break;
      }
      if (!zm::IsDiffFailureSkippable(diff.extension, existed, code)) {
        if (!kill({&output})) break;
        fail(install_patch_bindiff_apply_error_noskip(nullptr, path.c_str(), text.c_str()));
        break;
      }
      if (!alerts.MarkIntegrity(install_patch_bindiff_apply_error(nullptr, path.c_str(), text.c_str()))) break;
      if (!kill({&path, &output})) break;
    } else {
      progress.CompleteDecodeStep();
      const zm::utils::ChecksumResult actual = zm::utils::ComputeFileChecksum(
          output.c_str(), zm::utils::CHECKSUM_ADLER32, kChecksumBlockMiB, OnChecksumProgress, &reporting);
      if (actual.outcome == zm::utils::ChecksumOutcome::Aborted) {
        discardOutput();
        break;
      }
      if (actual.Computed() && diff.checksum != 0 && actual.value == diff.checksum) {
        // The verified output becomes a whole file of the patch; the next
        // pass moves it onto its target.
        const String decoded = record.root + targetRelative;
        String rootFolder = record.root;
        rootFolder.TrimRight(L"/\\");
        const std::size_t outputSeparator = output.rfind(L'/');
        try {
          // Replaces whatever file the patch holds under that name.
          zm::utils::MoveBeneathSafe(output.substr(0, outputSeparator), output.substr(outputSeparator + 1),
                                     rootFolder, targetRelative);
          files[decoded] = PatchFile{record.root, false, 0};
          zm::utils::KillFileSafe(path.c_str());
        } catch (const zm::Exception& failure) {
          fail(failure);
          break;
        }
      } else {
        Statistics().MarkInterrupted();
        if (!alerts.MarkIntegrity(install_patch_bindiff_checksum_error(nullptr, output.c_str()))) break;
        if (!kill({&path, &output})) break;
      }
    }
    Statistics().EndInstallTiming();
    progress.AddStepDone();
  }

  if (result) {
    zm::utils::WriteLog(zm::utils::LOG_INFO,
                        reporting.IsStopRequested() ? L"apply bin-diffs. aborted" : L"apply bin-diffs. succeed");
    alerts.Post(install_patch_bindiff_complete_alert());
  }
  return result;
}

}  // namespace install
