/*
 * Asks the update service which update is due and prepares the part's work folder for it. OnRun is
 * called step by step: Process first judges a local update.xml, then sends one request, and later
 * steps wait for its end. The answer is checked, copied into info_, tested against the free space,
 * saved and registered. requestMode_ carries the verdict on the local copy through these steps,
 * and serviceUrls_ shrinks with each request, so an error is shown only when no URL is left to
 * ask, unless it was reported on the spot.
 */
#include "Update/Actions/ServiceQuery/ActionGetUpdateInfo.h"

#include <cerrno>
#include <exception>
#include <utility>

#include "Base/Errors/SysFOException.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/SafeFileOperations.h"
#include "Base/Http/HttpRequestDataHelper.h"
#include "Base/Log/Log.h"
#include "Base/System/SettingValues.h"
#include "Content/Config/ContentQueries.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/ContentTexts.h"
#include "Platform/Time/Clock.h"
#include "Update/Actions/Foundation/FreeSpace.h"
#include "Update/Actions/ServiceQuery/AnswerSizeLimits.h"
#include "Update/Actions/ServiceQuery/LocalUpdateXml.h"
#include "Update/Actions/ServiceQuery/PatchDiskSpace.h"
#include "Update/Actions/ServiceQuery/PatchRegistration.h"
#include "Update/Actions/ServiceQuery/UpdateInfoAnswer.h"
#include "Update/Actions/ServiceQuery/UpdateInfoStatistics.h"
#include "Update/Actions/ServiceQuery/UpdateServiceQuery.h"
#include "Update/Actions/ServiceQuery/VersionText.h"
#include "Update/Notices/PageNotices.h"

using zm::String;
using zm::utils::ConfiguredText;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

namespace {

constexpr std::int32_t kRequestReleaseWaitMs = 100;
constexpr std::int32_t kHttpBadRequest = 400;
constexpr std::int32_t kHttpServiceUnavailable = 503;

String PartText(const String& part) { return String(zm::utils::GetUpdateTargetPartText(part)); }

void LogFailure(const zm::Alert& error) { WriteLog(LOG_ERROR, String::Format(L"%s: %s", error.What(), error.Message())); }

}  // namespace

void ActionGetUpdateInfo::RequestReleaser::operator()(zm::http::http_request_data_helper* request) const {
  // Cancelled; deleted at once, or by a thread of its own once its transfer ends.
  if (request) request->Release(kRequestReleaseWaitMs);
}

// The URLs are copied because each one is removed from the list when it is used. The start time is
// kept for an error that is shown only after a delay.
ActionGetUpdateInfo::ActionGetUpdateInfo(zm::PatchInfo* info, bool postDynamicContent)
    : Action(String()), postDynamicContent_(postDynamicContent), info_(info), startTick_(zm::platform::TickCount()) {
  auto config = zm::utils::LauncherInfoSingle::Instance();
  serviceUrls_ = config->settings.GetPatchInfoUrls();
}

ActionGetUpdateInfo::~ActionGetUpdateInfo() = default;

// The leading :: reaches the free function; without it the name would find this method again.
void ActionGetUpdateInfo::SetFreeSpaceQueryForTesting(FreeSpaceQuery query) {
  ::SetFreeSpaceQueryForTesting(std::move(query));
}

String ActionGetUpdateInfo::BuildRequestUrl(const String& base) { return BuildUpdateRequestUrl(base); }

std::optional<zm::PatchInfo> ActionGetUpdateInfo::parseUpdateInfo(const String& text, bool expandVersions) {
  return ParseUpdateInfo(text, expandVersions);
}

std::optional<zm::PatchInfo> ActionGetUpdateInfo::parseUpdateInfo(const std::string& body, bool expandVersions) {
  return ParseUpdateInfo(body, expandVersions);
}

String ActionGetUpdateInfo::NormalizeVersion(const String& version) { return NormalizeVersionText(version); }

bool ActionGetUpdateInfo::RegisterUpdate() { return RegisterPatchInfo(*info_); }

std::optional<UpdateInfoError> ActionGetUpdateInfo::CheckDiskSpace() { return CheckPatchDiskSpace(*info_); }

// Once an error is pending, no more requests are made: each step only checks whether it is due,
// and then shows it and ends the action as failed. Otherwise Process decides: false fails the
// action, true with done ends it, and true without done means another step.
void ActionGetUpdateInfo::OnRun() {
  if (pendingError_) {
    if (pendingError_->IsDue()) {
      ShowUpdateInfoError(*pendingError_, info_->target);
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

// Runs once per step. The part before the request is repeated for each URL, because request_ is
// null again after every finished request.
bool ActionGetUpdateInfo::Process(bool& done) {
  if (!request_) {
    if (serviceUrls_.empty()) {
      WriteLog(LOG_ERROR, L"Update service's URL is not specified in configuration file.");
      ShowUpdateInfoFailure(ConfiguredText(L"UPDATE_TARGET_SERVICE"), ConfiguredText(L"UPDATE_ERROR_SERVICE"));
      return false;
    }
    if (const std::optional<String> part = FindPartWithLocalUpdateXml()) {
      // A clean verdict empties the work folder and leaves requestMode_ as it was; the other
      // verdicts become the mode and decide how the answer is used.
      const LocalUpdateXmlVerdict verdict = JudgeLocalUpdateXml(*part, *info_, previous_);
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
  // The message is already on the page, so the action fails without showing a second one and
  // without asking another URL.
  if (error->kind == UpdateInfoError::KIND_REPORTED) return false;
  // With two URLs, the first is removed when it is asked, so its failure leaves one and the next
  // step asks that. When the second fails too, the list is empty and the error is shown. This
  // holds for each kind of error left here, even one whose retry is false.
  if (!serviceUrls_.empty()) {
    // The next pass asks the next URL.
    done = false;
    return true;
  }
  // An error without retry is shown at once; one with retry waits in pendingError_, timed from the
  // start of the action, until OnRun finds it due.
  if (!error->retry) {
    ShowUpdateInfoFailure(error->title, error->message);
    return false;
  }
  pendingError_ = std::make_unique<UpdateInfoError>(*error, startTick_);
  return true;
}

// Uses up the first URL, so the list must not be empty. The statistics hear only of requests for a
// full answer, and are given their URL before the request is counted.
bool ActionGetUpdateInfo::pvt_SendRequest() {
  const bool full = requestMode_ != VERDICT_USE_LOCAL;
  const String base = serviceUrls_.front();
  serviceUrls_.erase(serviceUrls_.begin());
  if (full) UpdateInfoStatistics::Get().SetStatisticsUrl(base.ToUtf8());
  const String url = BuildUpdateRequestUrl(base);
  WriteLog(LOG_INFO, String::Format(L"Send http request. url: \"%s\"", url));
  PostSetProgressBar(0, L"", L"");
  PostSetStatusMsg(ConfiguredText(L"UPDATE_TARGET_STATE_GET_INFO").c_str(), PROGRESS_KIND_DOWNLOADING, kNoSupportLink);
  request_.reset(new zm::http::http_request_data_helper(kServiceAnswerLimit));
  const bool started = request_->Start(url.ToUtf8().c_str(), zm::http::HTTP_REQUEST_GET, kRequestTimeoutSeconds);
  if (full) UpdateInfoStatistics::Get().OnUpdateRequested();
  return started;
}

// Returns nothing on success, with done set. When the local copy is used, the answer does not
// replace info_, and a failed request is no error: the space and folder checks alone decide.
std::optional<UpdateInfoError> ActionGetUpdateInfo::pvt_OnRequestFinished(bool& done) {
  // The request lets go of the bytes: one copy of the answer is held.
  const std::string body = request_->TakeData().ToString();
  std::optional<UpdateInfoError> error;
  if (requestMode_ == VERDICT_USE_LOCAL) {
    // Only the dynamic content is wanted; a failed request has none to give.
    if (const auto answer = ParseUpdateInfo(body, false)) pvt_PostDynamicContentUrl(*answer);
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
  // Released only here because pvt_MakeHttpFailure still asks it for the status code. The null
  // pointer also lets the next step send a new request.
  request_.reset();
  return error;
}

std::optional<UpdateInfoError> ActionGetUpdateInfo::pvt_MakeHttpFailure(const zm::Alert& failure,
                                                                       const std::string& body) {
  UpdateInfoError error(ConfiguredText(L"UPDATE_ERROR_SERVICE"), ConfiguredText(L"UPDATE_TARGET_SERVICE"), true);
  // Stays 0 when no status is delivered, which keeps the general service error.
  std::int64_t status = 0;
  request_->GetResponseCode(status);
  if (status == kHttpBadRequest) {
    error.message = ConfiguredText(L"UPDATE_ERROR_PATCH_INFO");
  } else if (status == kHttpServiceUnavailable) {
    error.message = ConfiguredText(L"UPDATE_ERROR_SERVICE_UNAVAILABLE");
    error.statusKind = PROGRESS_KIND_WARNING;
  }
  const String text = String::Format(L"http request failed. what: %s, msg: %s", failure.What(), failure.Message());
  // While another URL is left the failure is only a warning; on the last one it is logged as an
  // error, together with any body the service sent.
  if (serviceUrls_.empty()) {
    WriteLog(LOG_ERROR, text);
    if (!body.empty()) WriteLog(LOG_ERROR, String(body.c_str()));
  } else {
    WriteLog(LOG_WARNING, text);
  }
  return error;
}

// Tests the answer before it replaces info_, so a rejected one leaves the earlier data untouched.
// Its dynamic content is posted before the target is tested, and so is shown even when the target
// is then refused.
std::optional<UpdateInfoError> ActionGetUpdateInfo::pvt_CheckAnswer(const std::string& body) {
  const UpdateInfoError rejected(ConfiguredText(L"UPDATE_ERROR_PATCH_INFO"), ConfiguredText(L"UPDATE_PROCESS"), true);
  std::optional<zm::PatchInfo> answer = ParseUpdateInfo(body, false);
  if (!answer) return rejected;
  pvt_PostDynamicContentUrl(*answer);
  if (!zm::utils::IsChainPart(answer->target)) {
    WriteLog(LOG_ERROR, String::Format(L"Unsupported update target (target = %s) received from update service",
                                       answer->target));
    return rejected;
  }
  // Parts that are behind need at least one archive to bring them up to date. An answer with
  // neither contradicts itself, and its error is marked to be shown without delay.
  if (!answer->AreAllPartsLatest() && answer->GetArchives().empty()) {
    WriteLog(LOG_ERROR, String::Format(L"Invalid data received from update service: %s but %s.",
                                       L"not all parts updated", L"no update exists"));
    UpdateInfoError error = rejected;
    error.retry = false;
    error.title = PartText(answer->target);
    return error;
  }
  // The saved copy is compared with the fresh answer: if they differ, what the folder holds
  // belongs to another update and is emptied. If they agree, the folder is kept. The comparison is
  // then over, so the mode goes back to a plain request.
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

// An ordinary update with archives is checked for space, saved and registered. A preload is never
// saved here, and its space and folder are looked at only when preloading is enabled. An answer
// without archives is registered straight away.
std::optional<UpdateInfoError> ActionGetUpdateInfo::pvt_AcceptAnswer(const std::string& body) {
  if (!info_->GetArchives().empty()) {
    const bool preload = info_->IsPreload();
    std::int32_t preloadState = 0;
    {
      // The block lets go of config before the disk work below.
      auto config = zm::utils::LauncherInfoSingle::Instance();
      preloadState = config->settings.GetPreloadState();
    }
    if (!preload || zm::utils::IsPreloadEnabled(preloadState)) {
      if (auto error = pvt_CheckSpaceAndFolder()) return error;
    }
    if (!preload) {
      if (auto error = SaveLocalUpdateXml(info_->target, body)) return error;
    }
  }
  RegisterUpdate();
  return std::nullopt;
}

// Space is checked first, so a lack of it is reported before the work folder is prepared. Both use
// info_, which must be filled by then.
std::optional<UpdateInfoError> ActionGetUpdateInfo::pvt_CheckSpaceAndFolder() {
  if (auto error = CheckDiskSpace()) return error;
  return PreparePartWorkFolder(info_->target);
}

// Reports its own failure, so callers must end the action without a further message. Exceptions
// other than zm::SysException pass through to OnRun.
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

// The flag is cleared only when something is posted: an answer with empty content leaves it set,
// and the answer from a later URL can still post its own.
void ActionGetUpdateInfo::pvt_PostDynamicContentUrl(const zm::PatchInfo& answer) {
  if (answer.dynamic_content.empty() || !postDynamicContent_) return;
  postDynamicContent_ = false;
  dynamicContentPosted_ = true;
  PostSetDynCont(answer.dynamic_content.c_str());
}

void ActionGetUpdateInfo::pvt_ReportFileIoError() {
  // The target is empty when the failure comes before any update data was read; the general title
  // is used then.
  ShowUpdateInfoFailure(info_->target.empty() ? ConfiguredText(L"UPDATE_PROCESS") : PartText(info_->target),
                        ConfiguredText(L"APP_ERROR_FILE_IO"));
}
