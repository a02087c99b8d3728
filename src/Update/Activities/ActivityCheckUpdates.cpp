/*
 * Asks the configured patch-info addresses, one at a time, whether an update exists, and posts the
 * outcome as an exit code with the request to close the launcher. Each Step on the worker thread
 * either sends a request to the next address or polls the one under way. A failed answer leads on
 * to the next address while one is left, and the first answer that can be parsed settles the
 * check. OnStop then completes result_, posts its code and lets go of the request.
 */
#include "Update/Activities/ActivityCheckUpdates.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "Base/Errors/CheckUpdatesExitStatus.h"
#include "Base/Errors/Exception.h"
#include "Base/Http/HttpRequestDataHelper.h"
#include "Base/Log/Log.h"
#include "Base/System/SettingValues.h"
#include "Base/Text/TextConversion.h"
#include "Content/Config/LauncherInfo.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Actions/Foundation/PatchFilesOnDisk.h"
#include "Update/Actions/ServiceQuery/ActionGetUpdateInfo.h"
#include "Update/Actions/ServiceQuery/AnswerSizeLimits.h"
#include "Update/Notices/PageNotices.h"

using zm::String;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::WriteLog;

namespace {

// The body as text: UTF-8 where it is, byte for byte where it is not.
String BodyText(const std::string& body) {
  try {
    return zm::utils::Utf8ToWide(body);
  } catch (const std::exception&) {
    return String(body.c_str());
  }
}

// The request lets go of the bytes: one copy of the answer is held.
std::string ReadBody(zm::http::http_request_data_helper& request) { return request.TakeData().ToString(); }

}  // namespace

ActivityCheckUpdates::ActivityCheckUpdates() {
  // The result starts out as cancelled, and OnStop replaces that reason only when the run was not
  // interrupted. A check stopped early therefore needs no code of its own to report the
  // cancellation.
  result_.Init(zm::utils::CM_CHECK_UPDATES, zm::utils::CR_OPERATION_CANCELED);
  result_.SetResult(zm::utils::kCheckResultStarted);
  auto config = zm::utils::LauncherInfoSingle::Instance();
  const std::vector<String>& urls = config->settings.GetPatchInfoUrls();
  // Copied into a queue of its own, because each address is removed as it is tried.
  addresses_.assign(urls.begin(), urls.end());
}

ActivityCheckUpdates::~ActivityCheckUpdates() {
  // Waits for the worker first, since it uses request_ and addresses_ too. After a completed run
  // OnStop has already released both, and the call below finds nothing to do.
  Stop();
  pvt_releaseRequest();
}

bool ActivityCheckUpdates::OnStart() {
  WriteLog(LOG_INFO, L"Start background checking updates...");
  return true;
}

bool ActivityCheckUpdates::Step() {
  // The worker's boundary: whatever goes wrong counts as a failed check.
  try {
    return pvt_Step();
  } catch (const zm::Exception& error) {
    WriteLog(LOG_ERROR, String::Format(L"Checking updates failed. what: %s, msg: %s", error.What(), error.Message()));
  } catch (const std::exception& error) {
    WriteLog(LOG_ERROR, String::Format(L"Checking updates failed. what: %S", error.what()));
  }
  result_.SetResult(zm::utils::kCheckResultFailed);
  return true;
}

bool ActivityCheckUpdates::pvt_Step() {
  // A null request_ means that none is under way: at the start, or after pvt_handleResponse has
  // dropped a failed one.
  if (!request_) {
    if (!pvt_sendNextRequest()) {
      result_.SetResult(zm::utils::kCheckResultFailed);
      return true;
    }
    return false;
  }
  // Returning false instead of waiting here lets the worker's loop notice a stop between two
  // polls.
  if (!request_->IsFinished()) return false;
  String text;
  bool hasUpdates = false;
  const Response response = pvt_handleResponse(text, hasUpdates);
  if (response == RESPONSE_ANSWERED) {
    WriteLog(LOG_INFO, text);
    result_.SetResult(hasUpdates ? zm::utils::kCheckResultUpdatesExist : zm::utils::kCheckResultUpToDate);
    return true;
  }
  // With two addresses, a failure of the first leaves one in the queue, so the next Step tries it;
  // a failure of the second finds the queue empty and ends the check. Only that last failure's
  // text is logged.
  if (!addresses_.empty()) return false;
  WriteLog(LOG_ERROR, text);
  result_.SetResult(zm::utils::kCheckResultFailed);
  return true;
}

bool ActivityCheckUpdates::pvt_sendNextRequest() {
  if (addresses_.empty()) return false;
  request_ = std::make_unique<zm::http::http_request_data_helper>(kServiceAnswerLimit);
  const String url = ActionGetUpdateInfo::BuildRequestUrl(addresses_.front());
  // Removed before the request starts, so no entry is tried twice.
  addresses_.pop_front();
  WriteLog(LOG_INFO, String::Format(L"send http request. url: \"%s\"", url));
  // No total time-out: a slow answer that keeps coming is read to its end,
  // and the transfer's low-speed abort ends a stalled one.
  if (!request_->Start(url.ToUtf8().c_str(), zm::http::HTTP_REQUEST_GET, 0)) return false;
  // Reported for each request that starts, so a check that moves on to a second address reports
  // twice.
  stats::ReportToCollector([](stats::StatisticsCollector& c) { c.OnUpdateRequested(); });
  return true;
}

ActivityCheckUpdates::Response ActivityCheckUpdates::pvt_handleResponse(String& text, bool& hasUpdates) {
  text.clear();
  if (const zm::AlertPtr error = request_->GetError()) {
    text = String::Format(L"http request failed. what: %s, msg: %s ", error->What(), error->Message());
    // The body is added only for the last address, as the text of earlier failures is not logged.
    if (addresses_.empty()) {
      const std::string body = ReadBody(*request_);
      if (!body.empty()) text += L"response: " + String(body.c_str());
    }
    request_.reset();
    return RESPONSE_FAILED;
  }
  // The bytes are taken out before the request is destroyed; the null pointer then tells the next
  // Step to send again.
  const std::string body = ReadBody(*request_);
  request_.reset();
  if (body.empty()) return RESPONSE_FAILED;
  // Parsing errors are caught here rather than in Step, where they would end the whole check; this
  // way the next address still gets its turn.
  try {
    hasUpdates = pvt_checkResponseContainsUpdates(body.data(), body.size());
    text = String(L"Request complete. ") + (hasUpdates ? L"Updates exist." : L"Target is up to date.");
    return RESPONSE_ANSWERED;
  } catch (const zm::Exception& error) {
    text = String::Format(L"Error while parsing US response. %s", error.Message());
  } catch (...) {
    text = L"Error while parsing US response. Unexpected exception occurred";
  }
  return RESPONSE_FAILED;
}

bool ActivityCheckUpdates::pvt_checkResponseContainsUpdates(const char* data, std::size_t count) {
  // The bytes are parsed as they came; only a refused answer is widened, for its message.
  const std::string body(data, count);
  std::optional<zm::PatchInfo> info = ActionGetUpdateInfo::parseUpdateInfo(body, false);
  if (!info) ZM_THROW_USR(String::Format(L"Data string: %s", BodyText(body)));
  ScanDownloadedPatchFiles(*info);
  bool preload;
  {
    // The inner block lets go of the configuration as soon as the one setting is read.
    auto config = zm::utils::LauncherInfoSingle::Instance();
    preload = zm::utils::IsPreloadEnabled(config->settings.GetPreloadState());
  }
  // For a preload the question is whether archives are still to be downloaded. Once none are, the
  // check answers that the target is up to date, without asking whether all parts are the latest.
  if (preload && info->IsPreload()) return info->HasArchivesToDownload();
  return !info->AreAllPartsLatest();
}

void ActivityCheckUpdates::OnStop(bool interrupted) {
  if (!interrupted) result_.SetReason(zm::utils::CR_OPERATION_FINISHED);
  WriteLog(LOG_INFO,
           String::Format(L"Finish background checking updates: %s", FormatCheckUpdatesExitStatus(result_.GetCode())));
  PostCloseLauncher(result_.GetCode());
  pvt_releaseRequest();
}

// pvt_handleResponse may destroy its request because that one has finished; here a transfer can
// still be running, so ownership is handed to the helper instead. A second call finds a null
// pointer and an empty queue.
void ActivityCheckUpdates::pvt_releaseRequest() {
  // The helper deletes itself once its transfer has ended.
  if (request_) request_.release()->Release(100);
  addresses_.clear();
}
