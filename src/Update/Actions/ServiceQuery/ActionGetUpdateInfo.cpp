#include "Update/Actions/ServiceQuery/ActionGetUpdateInfo.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <utility>

#include "Base/Errors/SysFOException.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/FileOperations.h"
#include "Base/Files/SafeFileOperations.h"
#include "Base/Files/WholeFile.h"
#include "Base/Http/HttpRequestDataHelper.h"
#include "Base/Log/Log.h"
#include "Base/System/SettingValues.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/Config/ContentQueries.h"
#include "Content/ContentTexts.h"
#include "Platform/Time/Clock.h"
#include "Platform/Errors/WindowsErrors.h"
#include "Update/Actions/Cleanup/ActionClearUpdates.h"
#include "Update/Actions/Download/FreeSpace.h"
#include "Update/Actions/Download/PatchFilesOnDisk.h"
#include "Update/Actions/Foundation/PatchFolder.h"
#include "Update/Actions/ServiceQuery/LocalUpdateXml.h"
#include "Update/Actions/ServiceQuery/UpdateInfoStatistics.h"
#include "Update/Notices/PageNotices.h"

using zm::String;
using zm::utils::ConfiguredText;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

namespace {

constexpr int kSupportLink = 1;
constexpr int kShutdownTimerValue = 2;
constexpr std::int32_t kRequestReleaseWaitMs = 100;
constexpr std::int32_t kHttpBadRequest = 400;
constexpr std::int32_t kHttpServiceUnavailable = 503;

String PartText(const String& part) { return String(zm::utils::GetUpdateTargetPartText(part)); }

void LogFailure(const zm::Alert& error) { WriteLog(LOG_ERROR, String::Format(L"%s: %s", error.What(), error.Message())); }

// Bytes of the archive already on disk: what each volume has, never more
// than its size; a volume fetched by BitTorrent counts its partial file.
std::uint64_t BytesOnDisk(const zm::PatchInfo::PatchArchive& archive) {
  std::uint64_t total = 0;
  for (const zm::PatchInfo::VolumePtr& volume : archive.GetVolumes()) {
    std::uint64_t present = volume->bytesOnDisk;
    if (volume->state == zm::PatchInfo::ArchiveVolumeFile::VFS_GET_TORRENT) {
      if (const auto partial = GetUpdateFolderFileSize(volume->fileName + L".download")) present = *partial;
    }
    total += std::min(volume->size, present);
  }
  return total;
}

UpdateInfoError MakeError(String message, String title, bool retry) {
  UpdateInfoError error;
  error.message = std::move(message);
  error.title = std::move(title);
  error.retry = retry;
  return error;
}

}  // namespace

void ActionGetUpdateInfo::RequestReleaser::operator()(zm::http::http_request_data_helper* request) const {
  // Cancelled; deleted at once, or by a thread of its own once its transfer ends.
  if (request) request->Release(kRequestReleaseWaitMs);
}

ActionGetUpdateInfo::ActionGetUpdateInfo(zm::PatchInfo* info, bool postDynamicContent)
    : Action(String()), postDynamicContent_(postDynamicContent), info_(info), startTick_(zm::platform::TickCount()) {
  auto config = zm::utils::LauncherInfoSingle::Instance();
  serviceUrls_ = config->settings.GetPatchInfoUrls();
}

ActionGetUpdateInfo::~ActionGetUpdateInfo() = default;

void ActionGetUpdateInfo::SetFreeSpaceQueryForTesting(FreeSpaceQuery query) {
  ::SetFreeSpaceQueryForTesting(std::move(query));
}

void ActionGetUpdateInfo::OnRun() {
  if (pendingError_) {
    if (pendingError_->IsDue()) {
      pvt_ReportServiceError(*pendingError_);
      SetFailed();
      SetDone();
    }
    return;
  }
  bool done = false;
  bool ok = false;
  // Nothing may leave the step: the activity's thread has no one above it to
  // catch, and an unpack path that is a file must not end the process.
  try {
    ok = Process(done);
  } catch (const zm::Exception& error) {
    LogFailure(error);
    pvt_ReportFileIoError();
  } catch (const std::exception& error) {
    WriteLog(LOG_ERROR, String::Format(L"update information: %S", error.what()));
    pvt_ReportFileIoError();
  }
  if (!ok) {
    SetFailed();
    SetDone();
  } else if (done) {
    SetDone();
  }
}

bool ActionGetUpdateInfo::Process(bool& done) {
  if (!request_) {
    if (serviceUrls_.empty()) {
      WriteLog(LOG_ERROR, L"Update service's URL is not specified in configuration file.");
      pvt_ReportError(ConfiguredText(L"UPDATE_TARGET_SERVICE"), ConfiguredText(L"UPDATE_ERROR_SERVICE"));
      return false;
    }
    if (const std::optional<String> part = FindPartWithLocalUpdateXml()) {
      const LocalVerdict verdict = pvt_CheckLocalUpdateXml(*part);
      if (verdict == VERDICT_CLEAN) {
        WriteLog(LOG_INFO, L"Cleaning up update folder....");
        if (!pvt_CleanWorkFolder(zm::utils::GetPartWorkFolder(*part))) return false;
      } else {
        requestMode_ = verdict;
      }
    }
  }
  if (!request_) {
    WriteLog(LOG_INFO, requestMode_ == VERDICT_USE_LOCAL ? L"Get dynamic content URL from  update service"
                                                         : L"Get update.xml from update service");
    pvt_SendRequest();
  }
  std::optional<UpdateInfoError> error;
  if (request_ && request_->IsFinished()) error = pvt_OnRequestFinished(done);
  if (!error) return true;
  if (error->kind == UpdateInfoError::KIND_REPORTED) return false;
  if (!serviceUrls_.empty()) {
    // The next pass asks the next URL.
    done = false;
    return true;
  }
  if (!error->retry) {
    pvt_ReportError(error->title, error->message);
    return false;
  }
  pendingError_ = std::make_unique<UpdateInfoError>(*error, startTick_);
  return true;
}

bool ActionGetUpdateInfo::pvt_SendRequest() {
  const bool full = requestMode_ != VERDICT_USE_LOCAL;
  const String base = serviceUrls_.front();
  serviceUrls_.erase(serviceUrls_.begin());
  if (full) UpdateInfoStatistics::Get().SetStatisticsUrl(base.ToUtf8());
  const String url = BuildRequestUrl(base);
  WriteLog(LOG_INFO, String::Format(L"Send http request. url: \"%s\"", url));
  PostSetProgressBar(0, L"", L"");
  PostSetStatusMsg(ConfiguredText(L"UPDATE_TARGET_STATE_GET_INFO").c_str(), PROGRESS_KIND_DOWNLOADING, kNoSupportLink);
  request_.reset(new zm::http::http_request_data_helper());
  const bool started = request_->Start(url.ToUtf8().c_str(), zm::http::HTTP_REQUEST_GET, kRequestTimeoutSeconds);
  if (full) UpdateInfoStatistics::Get().OnUpdateRequested();
  return started;
}

std::optional<UpdateInfoError> ActionGetUpdateInfo::pvt_OnRequestFinished(bool& done) {
  std::string body(request_->GetData(nullptr, 0, 0), '\0');
  if (!body.empty()) body.resize(request_->GetData(body.data(), body.size(), 0));
  std::optional<UpdateInfoError> error;
  if (requestMode_ == VERDICT_USE_LOCAL) {
    // Only the dynamic content is wanted; a failed request has none to give.
    if (const auto answer = parseUpdateInfo(String(body.c_str()), false)) pvt_PostDynamicContentUrl(*answer);
    error = pvt_CheckSpaceAndFolder();
    if (!error) done = true;
    WriteLog(LOG_INFO, L"Http request completed");
  } else if (const zm::AlertPtr failure = request_->GetError()) {
    error = pvt_MakeHttpFailure(*failure, body);
  } else {
    error = pvt_CheckAnswer(body);
    if (!error) {
      WriteLog(LOG_INFO, L"Http request completed");
      error = pvt_AcceptAnswer(body);
      if (!error) done = true;
    }
  }
  request_.reset();
  return error;
}

std::optional<UpdateInfoError> ActionGetUpdateInfo::pvt_MakeHttpFailure(const zm::Alert& failure,
                                                                       const std::string& body) {
  UpdateInfoError error = MakeError(ConfiguredText(L"UPDATE_ERROR_SERVICE"), ConfiguredText(L"UPDATE_TARGET_SERVICE"), true);
  std::int64_t status = 0;
  request_->GetResponseCode(status);
  if (status == kHttpBadRequest) {
    error.message = ConfiguredText(L"UPDATE_ERROR_PATCH_INFO");
  } else if (status == kHttpServiceUnavailable) {
    error.message = ConfiguredText(L"UPDATE_ERROR_SERVICE_UNAVAILABLE");
    error.statusKind = PROGRESS_KIND_WARNING;
  }
  const String text = String::Format(L"http request failed. what: %s, msg: %s", failure.What(), failure.Message());
  if (serviceUrls_.empty()) {
    WriteLog(LOG_ERROR, text);
    if (!body.empty()) WriteLog(LOG_ERROR, String(body.c_str()));
  } else {
    WriteLog(LOG_WARNING, text);
  }
  return error;
}

std::optional<UpdateInfoError> ActionGetUpdateInfo::pvt_CheckAnswer(const std::string& body) {
  const UpdateInfoError rejected = MakeError(ConfiguredText(L"UPDATE_ERROR_PATCH_INFO"), ConfiguredText(L"UPDATE_PROCESS"), true);
  std::optional<zm::PatchInfo> answer = parseUpdateInfo(String(body.c_str()), false);
  if (!answer) return rejected;
  pvt_PostDynamicContentUrl(*answer);
  if (!zm::utils::IsChainPart(answer->target)) {
    WriteLog(LOG_ERROR, String::Format(L"Unsupported update target (target = %s) received from update service",
                                       answer->target));
    return rejected;
  }
  if (!answer->AreAllPartsLatest() && answer->GetArchives().empty()) {
    WriteLog(LOG_ERROR, String::Format(L"Invalid data received from update service: %s but %s.",
                                       L"not all parts updated", L"no update exists"));
    UpdateInfoError error = rejected;
    error.retry = false;
    error.title = PartText(answer->target);
    return error;
  }
  if (requestMode_ == VERDICT_COMPARE) {
    if (previous_ && zm::PatchInfo::IsDifferent(*answer, *previous_)) {
      WriteLog(LOG_INFO, L"Old update.xml is not relevant anymore, cleaning up update folder...");
      // The copy's target was checked when it was read; checked again
      // because the whole folder of that name is emptied.
      if (zm::utils::IsChainPart(previous_->target) &&
          !pvt_CleanWorkFolder(zm::utils::GetPartWorkFolder(previous_->target))) {
        return UpdateInfoError::Reported();
      }
      previous_.reset();
    }
    requestMode_ = VERDICT_ASK;
  }
  *info_ = std::move(*answer);
  pvt_PostDynamicContentUrl(*info_);
  return std::nullopt;
}

std::optional<UpdateInfoError> ActionGetUpdateInfo::pvt_AcceptAnswer(const std::string& body) {
  if (!info_->GetArchives().empty()) {
    const bool preload = info_->IsPreload();
    std::int32_t preloadState = 0;
    {
      auto config = zm::utils::LauncherInfoSingle::Instance();
      preloadState = config->settings.GetPreloadState();
    }
    if (!preload || zm::utils::IsPreloadEnabled(preloadState)) {
      if (auto error = pvt_CheckSpaceAndFolder()) return error;
    }
    if (!preload) {
      if (auto error = pvt_SaveUpdateXml(body)) return error;
    }
  }
  RegisterUpdate();
  return std::nullopt;
}

std::optional<UpdateInfoError> ActionGetUpdateInfo::pvt_CheckSpaceAndFolder() {
  if (auto error = CheckDiskSpace()) return error;
  return pvt_PrepareWorkFolder();
}

std::optional<UpdateInfoError> ActionGetUpdateInfo::CheckDiskSpace() {
  const String folder = GetPatchFolder();
  const std::optional<std::uint64_t> available = QueryFreeSpace(folder);
  if (!available) return std::nullopt;
  std::uint64_t needed = 0;
  for (const zm::PatchInfo::ArchivePtr& archive : info_->GetArchives()) {
    if (archive->IsDownloaded()) continue;
    const std::uint64_t total = archive->GetTotalSize();
    const std::uint64_t present = BytesOnDisk(*archive);
    needed += total > present ? total - present : 0;
  }
  if (*available >= needed) return std::nullopt;

  const String drive = zm::utils::GetPathDriveRoot(folder);
  UpdateInfoError error = MakeError(FormatDiskFullText(drive, needed), PartText(info_->target), false);
  WriteLog(LOG_ERROR, String::Format(L"Not enough space on disk \"%s\".", drive));
  UpdateInfoStatistics::Get().MarkInterrupted();
  return error;
}

std::optional<UpdateInfoError> ActionGetUpdateInfo::pvt_PrepareWorkFolder() {
  const String folder = zm::utils::GetPartWorkFolder(info_->target);
  try {
    WriteLog(LOG_INFO, String::Format(L"Create update work folder: path=\"%s\"", folder));
    zm::utils::SysCreateComplexFolder(folder.c_str());
    WriteLog(LOG_INFO, String::Format(L"Try access patch work folder: path=\"%s\"", folder));
    zm::utils::SysTestFolder(folder.c_str());
  } catch (const zm::SysException& failure) {
    LogFailure(failure);
    return MakeError(ConfiguredText(L"APP_ERROR_FILE_IO"), PartText(info_->target), false);
  }
  return std::nullopt;
}

ActionGetUpdateInfo::LocalVerdict ActionGetUpdateInfo::pvt_CheckLocalUpdateXml(const String& part) {
  if (zm::utils::IsSystemPart(part)) {
    WriteLog(LOG_INFO, L"System update.");
    return VERDICT_CLEAN;
  }
  const String text = ReadLocalUpdateXml(part);
  if (text.empty()) return VERDICT_CLEAN;
  std::optional<zm::PatchInfo> local = parseUpdateInfo(text, true);
  if (!local) return VERDICT_CLEAN;
  WriteLog(LOG_INFO, L"Parsing of local update.xml is finished.");
  // A copy is kept in the folder of its own target; one that names another
  // part is not this part's and says nothing about it.
  if (local->target != part) {
    WriteLog(LOG_WARNING,
             String::Format(L"Local update.xml of part %s is for target \"%s\"", part, local->target));
    return VERDICT_CLEAN;
  }
  String installed;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    installed = config->GetPartVersion(part);
  }
  if (local->version_from == installed) {
    if (local->AreAllPartsLatest()) {
      WriteLog(LOG_ERROR, L"Target is up to date, but update.xml exist");
      return VERDICT_CLEAN;
    }
    *info_ = std::move(*local);
    if (RegisterUpdate()) return VERDICT_USE_LOCAL;
    info_->Clear();
    return VERDICT_ASK;
  }
  if (!local->version_to.empty() && local->version_to != installed) {
    WriteLog(LOG_WARNING, String::Format(L"Mismatch of \"%s\" versions: my version_from is \"%s\", got \"%s\"", part,
                                         installed, local->version_from));
  }
  previous_ = std::move(local);
  WriteLog(LOG_INFO, L"Old update.xml found. Checking for relevance...");
  return VERDICT_COMPARE;
}

std::optional<UpdateInfoError> ActionGetUpdateInfo::pvt_SaveUpdateXml(const std::string& body) {
  const String path = GetLocalUpdateXmlPath(info_->target);
  try {
    zm::utils::RemoveLeftoverTempFiles(path.c_str());
    zm::utils::WriteFileSafe(path.c_str(), body.data(), body.size());
  } catch (const zm::SysException& failure) {
    LogFailure(failure);
    String message = failure.GetErrorCode() == zm::win32::ERROR_DISK_FULL
                         ? String::Format(ConfiguredText(L"APP_ERROR_DISK_FULL1").c_str(), zm::utils::GetPathDriveRoot(path))
                         : ConfiguredText(L"APP_ERROR_FILE_IO");
    return MakeError(std::move(message), PartText(info_->target), false);
  }
  return std::nullopt;
}

bool ActionGetUpdateInfo::pvt_CleanWorkFolder(const String& folder) {
  try {
    zm::utils::CleanupFolderContentsSafe(folder.c_str());
  } catch (const zm::SysException& failure) {
    LogFailure(failure);
    pvt_ReportFileIoError();
    return false;
  }
  return true;
}

bool ActionGetUpdateInfo::RegisterUpdate() {
  const String target = info_->target;
  const bool preload = info_->IsPreload();
  if (info_->AreAllPartsLatest()) {
    WriteLog(LOG_INFO, String::Format(L"Target (%s) is up to date %s", target,
                                      preload ? L"but preload data exists" : L""));
  }
  if (info_->GetArchives().empty()) return true;
  if (!preload) {
    WriteLog(LOG_INFO, String::Format(L"Patch for part %s is available. version_from: %s, version_to: %s", target,
                                      info_->version_from, info_->version_to));
  }
  ScanDownloadedPatchFiles(*info_);
  pvt_KeepAndLogPatchFiles();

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
  if (preload) {
    statistics.SetVersionsAndLanguage(language, L"preload", L"preload");
    return true;
  }
  if (IsInterruptedDownload(*info_)) statistics.MarkPartInterrupted(UpdateInfoStatistics::kDownload);
  if (zm::utils::IsStatsPart(target)) {
    statistics.SetVersionsAndLanguage(language, info_->version_from, info_->version_to);
  } else if (!zm::utils::IsSystemPart(target)) {
    statistics.SetVersionsAndLanguage(language, statsPartVersion, String());
  }

  bool allUnpacked = true;
  for (const zm::PatchInfo::ArchivePtr& archive : info_->GetArchives()) {
    // The unpacking stage writes the marker as an empty file; a folder of
    // that name counts too. Either way the archive is unpacked, so a run
    // after an interrupted install goes on to install.
    const String unpackDir = archive->GetUnpackDir(target);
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

void ActionGetUpdateInfo::pvt_KeepAndLogPatchFiles() {
  const bool preload = info_->IsPreload();
  for (const zm::PatchInfo::ArchivePtr& archive : info_->GetArchives()) {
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

void ActionGetUpdateInfo::pvt_PostDynamicContentUrl(const zm::PatchInfo& answer) {
  if (answer.dynamic_content.empty() || !postDynamicContent_) return;
  postDynamicContent_ = false;
  dynamicContentPosted_ = true;
  PostSetDynCont(answer.dynamic_content.c_str());
}

void ActionGetUpdateInfo::pvt_ReportServiceError(const UpdateInfoError& error) {
  PostSetApplicationIcon(kAttentionIconId);
  PostSetProgressBar(0, L"", L"");
  PostSetStatusMsg(error.message.c_str(), error.statusKind, kSupportLink);
  if (!error.retry) return;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    zm::utils::LauncherInfo::RetryRecord record = config->settings.GetRetryRecord();
    if (record.text.empty()) {
      record.text = info_->target;
      config->settings.SetRetryRecord(record);
    }
  }
  PostRestartRetryTimer();
  PostModifyShutdownTimer(kShutdownTimerValue);
}

void ActionGetUpdateInfo::pvt_ReportError(const String& title, const String& message) {
  PostSetApplicationIcon(kAttentionIconId);
  PostSetProgressBar(0, L"", L"");
  PostSetStatusMsg(ConfiguredText(L"UPDATE_STATE_CANCELED").c_str(), PROGRESS_KIND_ERROR, kSupportLink);
  PostCriticalErrorWithFooter(title.c_str(), message.c_str(), kSupportLink);
}

void ActionGetUpdateInfo::pvt_ReportFileIoError() {
  pvt_ReportError(info_->target.empty() ? ConfiguredText(L"UPDATE_PROCESS") : PartText(info_->target),
                  ConfiguredText(L"APP_ERROR_FILE_IO"));
}
