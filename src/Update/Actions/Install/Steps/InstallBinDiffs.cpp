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

namespace {

// What the decode of one diff came to, after its retries.
struct DecodeResult {
  int code = 0;
  bool threw = false;
  String thrownText = L"Unknown error";
};

// Decodes a diff against its target into output, again while the diff's
// kind says a failure may pass; ends early on a throw or a stop request.
DecodeResult DecodeWithRetries(DiffDecoder& decoder, const String& path, const String& target, const String& output,
                               const String& extension, bool existed, const StepReporting& reporting) {
  DecodeResult decoded;
  for (int attempt = 1; attempt <= kDecodeAttempts; ++attempt) {
    Statistics().BeginFileDiffTiming();
    try {
      decoded.code = decoder.Decode(target, output, path);
    } catch (const std::exception& failure) {
      decoded.threw = true;
      decoded.thrownText = String(failure.what());
    } catch (...) {
      decoded.threw = true;
    }
    if (decoded.threw || reporting.IsStopRequested()) break;
    Statistics().RecordFileDiffTime(path, decoded.code);
    if (!zm::ShouldRetryDiff(extension, existed, decoded.code)) break;
    zm::utils::WriteLog(zm::utils::LOG_INFO,
                        String::Format(L"apply bin-diffs. file=\"%s\", error=\"%d\" ... retrying in %d sec (retry %d of %d)",
                                       path, decoded.code, 1, attempt, kDecodeAttempts));
    zm::platform::SleepMs(kRetryWaitMs);
    Statistics().MarkInterrupted();
  }
  return decoded;
}

// One ApplyBinDiffs call: the paths of the patch taken in order, each placed
// whole or decoded; a failure that ends the patch clears result_.
class BinDiffPass {
 public:
  BinDiffPass(std::map<String, PatchFile>& files, DiffDecoder& decoder, const String& gameFolder,
              StepReporting& reporting)
      : files_(files), decoder_(decoder), gameFolder_(gameFolder), reporting_(reporting),
        progress_(reporting.progress), alerts_(reporting.alerts),
        serviceFile_(zm::ServiceXml::GetServiceFileRelativePath()) {}

  bool Run() {
    progress_.SetSource(InstallProgress::SOURCE_INSTALL);
    alerts_.Post(install_patch_bindiff_started_alert());
    while (!files_.empty() && !reporting_.IsStopRequested()) {
      const String path = files_.begin()->first;
      const PatchFile record = files_.begin()->second;
      files_.erase(files_.begin());
      bool isFolder = false;
      isFolder = zm::utils::SysPathExists(path.c_str(), &isFolder) && isFolder;
      if (!isFolder && !pvt_DropSupersededDiff(path)) break;
      if (!(record.isDiff ? pvt_ApplyDiff(path, record) : pvt_PlaceWhole(path, record, isFolder))) break;
    }
    if (result_) {
      zm::utils::WriteLog(zm::utils::LOG_INFO,
                          reporting_.IsStopRequested() ? L"apply bin-diffs. aborted" : L"apply bin-diffs. succeed");
      alerts_.Post(install_patch_bindiff_complete_alert());
    }
    return result_;
  }

 private:
  // A whole file supersedes the diffs of the same target that follow it;
  // false when deleting the diff failed.
  bool pvt_DropSupersededDiff(const String& path) {
    if (files_.empty()) return true;
    const auto next = files_.begin();
    const String prefix = path + L".";
    if (!next->second.isDiff || next->first.compare(0, prefix.size(), prefix) != 0) return true;
    const String superseded = next->first;
    const std::int32_t weight = next->second.weight;
    files_.erase(next);
    zm::utils::WriteLog(zm::utils::LOG_INFO, String::Format(L"apply bin-diffs. delete file: name=\"%s\"", superseded));
    try {
      zm::utils::KillFileSafe(superseded.c_str());
      progress_.AddDone(weight);
      return true;
    } catch (const zm::Exception& failure) {
      pvt_Fail(failure);
      return false;
    }
  }

  // A whole file or folder of the patch into the game folder; false when
  // that failed.
  bool pvt_PlaceWhole(const String& path, const PatchFile& record, bool isFolder) {
    const String relative = RelativeOf(path, record.root);
    if (isFolder && (relative.empty() || relative == kServiceFolder)) return true;
    if (!isFolder && relative == serviceFile_) return true;
    try {
      InstallWholePath(gameFolder_, path, record.root, relative, isFolder);
      progress_.AddDone(record.weight);
      return true;
    } catch (const zm::Exception& failure) {
      pvt_Fail(failure);
      return false;
    }
  }

  // One diff decoded onto its target; false when the patch ends here.
  bool pvt_ApplyDiff(const String& path, const PatchFile& record) {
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
      if (!alerts_.MarkIntegrity(install_patch_bindiff_format_error(nullptr, path.c_str()))) return false;
      progress_.AddDone(record.weight);
      return true;
    }

    const String target = zm::utils::JoinPath(gameFolder_, targetRelative);
    const String output = zm::utils::MakeTempFilePath(target);
    progress_.SetStepProgress({kDecodeSlotWeight, kChecksumSlotWeight}, record.weight);
    const bool existed = zm::utils::SysPathExists(target.c_str());
    const DecodeResult decoded = DecodeWithRetries(decoder_, path, target, output, diff.extension, existed, reporting_);

    bool goOn = true;
    if (decoded.threw) {
      // Whatever the decode left is not trusted: the file is skipped.
      Statistics().MarkInterrupted();
      goOn = alerts_.MarkIntegrity(install_patch_bindiff_apply_error(nullptr, path.c_str(), decoded.thrownText.c_str())) &&
             pvt_Kill({&path, &output});
    } else if (decoded.code != 0) {
      goOn = pvt_OnDecodeFailure(path, output, diff.extension, existed, decoded.code);
    } else {
      progress_.CompleteDecodeStep();
      goOn = pvt_PromoteVerifiedOutput(path, output, record.root, targetRelative, diff.checksum);
    }
    if (!goOn) return false;
    Statistics().EndInstallTiming();
    progress_.AddStepDone();
    return true;
  }

  // A decode that ended with a failure code: the patch stops, or the file is
  // skipped with the part marked for an integrity check; false to stop.
  bool pvt_OnDecodeFailure(const String& path, const String& output, const String& extension, bool existed,
                           int code) {
    const String text = zm::GetDiffErrorText(decoder_.Object(), extension, code);
    if (code == keldiff::kResultDiskFull) {
      alerts_.PostLogged(install_patch_bindiff_not_enough_space_error(nullptr, path.c_str(), text.c_str()));
      result_ = false;
      Statistics().MarkInterrupted();
      return false;
    }
    Statistics().MarkInterrupted();
    if (code == keldiff::kResultCanceled) {
      pvt_DiscardOutput(output);
      return false;
    }
    if (!zm::IsDiffFailureSkippable(extension, existed, code)) {
      if (pvt_Kill({&output})) pvt_Fail(install_patch_bindiff_apply_error_noskip(nullptr, path.c_str(), text.c_str()));
      return false;
    }
    return alerts_.MarkIntegrity(install_patch_bindiff_apply_error(nullptr, path.c_str(), text.c_str())) &&
           pvt_Kill({&path, &output});
  }

  // The decoded output replaces its target only when its Adler-32 is the one
  // the diff's name gives: it becomes a whole file of the patch, which the
  // next turn moves onto the target. False to stop.
  bool pvt_PromoteVerifiedOutput(const String& path, const String& output, const String& root,
                                 const String& targetRelative, std::uint32_t checksum) {
    const zm::utils::ChecksumResult actual = zm::utils::ComputeFileChecksum(
        output.c_str(), zm::utils::CHECKSUM_ADLER32, kChecksumBlockMiB, OnChecksumProgress, &reporting_);
    if (actual.outcome == zm::utils::ChecksumOutcome::Aborted) {
      pvt_DiscardOutput(output);
      return false;
    }
    if (!actual.Computed() || checksum == 0 || actual.value != checksum) {
      Statistics().MarkInterrupted();
      return alerts_.MarkIntegrity(install_patch_bindiff_checksum_error(nullptr, output.c_str())) &&
             pvt_Kill({&path, &output});
    }
    String rootFolder = root;
    rootFolder.TrimRight(L"/\\");
    const std::size_t outputSeparator = output.rfind(L'/');
    try {
      // Replaces whatever file the patch holds under that name.
      zm::utils::MoveBeneathSafe(output.substr(0, outputSeparator), output.substr(outputSeparator + 1), rootFolder,
                                 targetRelative);
      files_[root + targetRelative] = PatchFile{root, false, 0};
      zm::utils::KillFileSafe(path.c_str());
      return true;
    } catch (const zm::Exception& failure) {
      pvt_Fail(failure);
      return false;
    }
  }

  // A failed file operation after which nothing more of the patch is done.
  void pvt_Fail(const zm::Alert& failure) {
    alerts_.PostLogged(failure);
    Statistics().MarkInterrupted();
    result_ = false;
  }

  // Deletes our own files; a failure ends the patch.
  bool pvt_Kill(std::initializer_list<const String*> paths) {
    try {
      for (const String* victim : paths) zm::utils::KillFileSafe(victim->c_str());
      return true;
    } catch (const zm::Exception& failure) {
      pvt_Fail(failure);
      return false;
    }
  }

  // After a cancel or a stop: the patch ends whatever the deletion does.
  void pvt_DiscardOutput(const String& output) {
    try {
      zm::utils::KillFileSafe(output.c_str());
    } catch (const zm::Exception& failure) {
      alerts_.PostLogged(failure);
      Statistics().MarkInterrupted();
    }
  }

  std::map<String, PatchFile>& files_;
  DiffDecoder& decoder_;
  const String& gameFolder_;
  StepReporting& reporting_;
  InstallProgress& progress_;
  InstallAlertSink& alerts_;
  const String serviceFile_;
  bool result_ = true;
};

}  // namespace

bool ApplyBinDiffs(std::map<String, PatchFile>& files, DiffDecoder& decoder, const String& gameFolder,
                   StepReporting& reporting) {
  return BinDiffPass(files, decoder, gameFolder, reporting).Run();
}

}  // namespace install
