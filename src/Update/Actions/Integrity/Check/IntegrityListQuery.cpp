/*
 * Runs two rounds of HTTP requests, advanced one step per call, that end with the records filled
 * from the part's integrity list. GetInfo asks the service URLs, and pvt_ParseInfo turns a usable
 * answer into a list source; GetLists fetches the lists of those sources, so GetInfo has to finish
 * first. Both rounds share requests_: null means the round has yet to start, and a finished round
 * clears it so that the next one creates its own batch.
 */
#include "Update/Actions/Integrity/Check/IntegrityListQuery.h"

#include <optional>
#include <string>
#include <utility>

#include "Content/Config/ContentQueries.h"
#include "Content/Config/LauncherInfo.h"
#include "Platform/Text/Utf8.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Actions/Foundation/AlertDispatch.h"
#include "Update/Actions/Foundation/Alerts/HttpRequestAlerts.h"
#include "Update/Actions/Integrity/Repair/RepairProgress.h"
#include "Update/Actions/ServiceQuery/ActionGetUpdateInfo.h"
#include "Update/Actions/ServiceQuery/AnswerSizeLimits.h"
#include "Update/Actions/Transfer/ActionHttpDataRequests.h"
#include "Update/Notices/PageNotices.h"

using zm::String;
using zm::utils::LOG_INFO;
using zm::utils::WriteLog;

namespace {

void LogListRequestFailure(zm::utils::LogLevel level, std::uint32_t id, const zm::Alert& alert) {
  WriteLog(level, String::Format(L"http request(id = %u): what=\"%s\", msg=\"%s\"", id, alert.What(), alert.Message()));
  WriteLog(level, String::Format(L"http request(id = %u): FAIL", id));
}

enum class Logged { kFailures, kNoticesAndFailures };

// Reads the batch's alerts until a handler returns false: a completed
// request goes to onAnswer by its id, a failed one (logged at failureLevel)
// to onFailure.
template <typename OnAnswer, typename OnFailure>
void ReadRequestAlerts(ActionHttpDataRequests& batch, Logged logged, zm::utils::LogLevel failureLevel,
                       OnAnswer onAnswer, OnFailure onFailure) {
  // Stopping early leaves the remaining alerts in the batch. GetInfo drops them with the batch
  // once it has its answer.
  for (zm::AlertPtr alert = batch.PopAlert(); alert; alert = batch.PopAlert()) {
    const std::uint32_t id = HttpRequestIdOf(alert->GetContext());
    if (logged == Logged::kNoticesAndFailures && alert->Category() == zm::Alert::kCategoryNotification)
      WriteLog(LOG_INFO, String::Format(L"%s: %s", alert->What(), alert->Message()));
    // Stays true for alerts that are neither a completed request nor an error, so notices do not
    // end the reading.
    bool goOn = true;
    DispatchAlert(
        *alert,
        [&](const http_request_complete_alert&) {
          WriteLog(LOG_INFO, String::Format(L"http request(id = %u): SUCCESS", id));
          goOn = onAnswer(id);
        },
        [&](const zm::Alert& other) {
          if (other.Category() != zm::Alert::kCategoryError) return;
          LogListRequestFailure(failureLevel, id, other);
          goOn = onFailure();
        });
    if (!goOn) return;
  }
}

}  // namespace

IntegrityListQuery::IntegrityListQuery(String part, IntegrityRecords& records, zm::utils::LockedCounter64& total)
    : part_(std::move(part)), records_(records), total_(total) {}

// Defined here, where ActionHttpDataRequests is a complete type; the header only declares it, and
// the unique_ptr needs the full type to delete the batch.
IntegrityListQuery::~IntegrityListQuery() = default;

void IntegrityListQuery::Reset() {
  requests_.reset();
  infoRequestUrls_.clear();
}

bool IntegrityListQuery::GetInfo(bool& finished, zm::utils::LogLevel level) {
  if (!requests_) {
    WriteLog(LOG_INFO, L"Obtain integrity information...");
    if (serviceUrls_.empty()) {
      WriteLog(level, L"Update service's URL is not specified in configuration file");
      return false;
    }
    auto batch = std::make_unique<ActionHttpDataRequests>(part_);
    batch->SetBodyLimit(kServiceAnswerLimit);
    for (const String& url : serviceUrls_) {
      const std::string utf8 = url.ToUtf8();
      stats::ReportToCollector([&](stats::StatisticsCollector& collector) { collector.SetStatisticsUrl(utf8); });
      const String address = ActionGetUpdateInfo::BuildRequestUrl(url);
      const std::uint32_t id = batch->PrepareRequest(address.c_str(), zm::http::INET_VERB_GET);
      // Kept so that an answer, which carries only its request id, can be traced back to the
      // service that gave it.
      infoRequestUrls_[id] = url;
      WriteLog(LOG_INFO, String::Format(L"prepare http request(id = %u):", id) + String::Format(L" url=\"%s\"", address));
    }
    requests_ = std::move(batch);
    PostIntegrityPassStart(L"INTEGRITY_TARGET_STATE_GET_INFO");
  }

  ActionHttpDataRequests& batch = *requests_;
  batch.Step();
  bool result = true;
  // Every service is asked: the first usable answer ends the reading, the
  // last failed one fails it.
  const auto lastFailed = [&] {
    // Serves failed requests and unusable answers alike. While the batch still has requests
    // running, true keeps the reading going and GetInfo succeeds without being finished, so the
    // caller steps again.
    if (!batch.IsDone()) return true;
    result = false;
    return false;
  };
  ReadRequestAlerts(
      batch, Logged::kNoticesAndFailures, level,
      [&](std::uint32_t id) {
        finished = pvt_ParseInfo(batch.GetData(id), batch.GetDataLength(id), level);
        if (!finished) return lastFailed();
        // The statistics go to the service whose answer is used.
        const std::string utf8 = infoRequestUrls_[id].ToUtf8();
        stats::ReportToCollector([&](stats::StatisticsCollector& collector) { collector.SetStatisticsUrl(utf8); });
        return false;
      },
      lastFailed);
  // Must follow the reading, since the handlers use the batch through a reference. After a usable
  // answer this also gives up the requests to the other services.
  if (finished || batch.IsDone()) requests_.reset();
  return result;
}

bool IntegrityListQuery::pvt_ParseInfo(const char* data, std::uint64_t size, zm::utils::LogLevel level) {
  // An empty answer names no list: taken as usable, it would end the check
  // complete without looking at a single file.
  // The bytes are parsed as they came; only a refused answer is widened, for the log.
  const std::string body = data && size != 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
  // An empty body skips the parser and takes the same refusal path as an answer that does not
  // parse or names no repository.
  const std::optional<zm::PatchInfo> answer =
      body.empty() ? std::nullopt : ActionGetUpdateInfo::parseUpdateInfo(body, false);
  if (!answer || answer->reference_repository.empty()) {
    const String text(zm::unicode::DecodeUtf8Lenient(body.data(), body.size()));
    WriteLog(level, String::Format(L"invalid XML data: \r\nxml:\r\n%s", text));
    return false;
  }
  if (!answer->dynamic_content.empty()) PostSetDynCont(answer->dynamic_content.c_str());
  referenceRepository_ = answer->reference_repository;
  for (const zm::PatchInfo::ArchivePtr& archive : answer->GetArchives()) private_ = archive->IsPrivatePeerToPeer();

  String prefix;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    // Nothing is put between the repository and the fixed word, so the repository has to bring its
    // own closing slash. With repository "R/", fixed word W, version 12, part "client" and
    // language "ru", the prefix is "R/W_12_client_ru", and GetLists appends ".filelist.txt". Parts
    // without a language end at the part name.
    prefix = String::Format(L"%s%s_%s_%s", referenceRepository_, L"sorvo", config->GetPartVersion(part_), part_);
    if (zm::utils::PartHasLang(part_)) prefix += String(L"_") + config->settings.GetLang();
  }
  WriteLog(LOG_INFO, String::Format(L"Adding integrity repot: %s", prefix));
  listSources_.emplace_back(prefix);
  return true;
}

bool IntegrityListQuery::GetLists(bool& finished, zm::utils::LogLevel level) {
  if (!requests_) {
    WriteLog(LOG_INFO, L"Get integrity check list");
    auto batch = std::make_unique<ActionHttpDataRequests>(part_);
    batch->SetBodyLimit(kIntegrityListLimit);
    stats::ReportToCollector([](stats::StatisticsCollector& collector) { collector.OnIntegrityStarted(); });
    for (IntegrityListSource& source : listSources_) {
      const String address = source.prefix + L".filelist.txt";
      // The id is stored in the source because the list reader is given the id together with all
      // sources and has to find the one the answer belongs to.
      source.requestId = batch->PrepareRequest(address.c_str(), zm::http::INET_VERB_GET);
      WriteLog(LOG_INFO, String::Format(L"prepare http request(id = %u): url=\"%s\"", source.requestId, address));
    }
    requests_ = std::move(batch);
    PostIntegrityPassStart(L"INTEGRITY_TARGET_STATE_CHECK_INIT");
  }

  ActionHttpDataRequests& batch = *requests_;
  batch.Step();
  bool result = true;
  ReadRequestAlerts(
      batch, Logged::kFailures, level,
      [&](std::uint32_t id) {
        ReadIntegrityList(id, batch.GetData(id), batch.GetDataLength(id), listSources_, records_, total_);
        // Every list is needed, so a success does not end the reading as it does in GetInfo.
        return true;
      },
      [&] {
        // One failed list fails the whole round: its files would be absent from the records and so
        // go unchecked.
        result = false;
        return false;
      });
  // Asked after the alerts are read, so the last list is in the records before finished is
  // reported. After a failure the batch is kept until Reset or the destructor drops it.
  if (result && batch.IsDone()) {
    finished = true;
    requests_.reset();
  }
  return result;
}
