/*
 * Works out how each record marked NEEDS_DOWNLOAD can be fetched and leaves the answer in the
 * record's state for the passes that follow. Step is called repeatedly: the first call queues the
 * records, and each call sends requests, lets the batch work and handles its alerts. A record
 * moves from pending_ to requests_ when its request is sent, and back to pending_ when its torrent
 * file could not be had and a HEAD request is to be tried. A file that can be had ends as
 * TORRENT_FILE_READY or HTTP_QUEUED; otherwise the pass may stop with SKIP or FAILED.
 */
#include "Update/Actions/Integrity/Repair/RepairAvailability.h"

#include <utility>

#include "Base/Errors/Exception.h"
#include "Base/Files/WholeFile.h"
#include "Base/Log/Log.h"
#include "Content/Config/LauncherInfo.h"
#include "Update/Actions/Foundation/AlertDispatch.h"
#include "Update/Actions/Foundation/Alerts/HttpRequestAlerts.h"
#include "Update/Actions/Integrity/ListedFiles/IntegrityDownloads.h"
#include "Update/Actions/Integrity/Repair/RepairProgress.h"
#include "Update/Actions/Transfer/ActionHttpDataRequests.h"

using zm::String;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

// The version is read from the configuration at the call, so the line has to be built before the
// version is reset if it is to name the old one.
String FileNotFoundLine(std::uint32_t id, const String& part, const String& file) {
  const String version = zm::utils::LauncherInfoSingle::Instance()->GetPartVersion(part);
  return String::Format(L"http request(id = %u): integrity information for part \"%s\" version \"%s\" was not found "
                        L"(file: %s). Reset part version to unknown.",
                        id, part, version, file);
}

RepairAvailability::RepairAvailability(String part, IntegrityRecords& records)
    : part_(std::move(part)), records_(records) {}

RepairAvailability::~RepairAvailability() = default;

void RepairAvailability::Reset() { pvt_End(); }

// Dropping batch_ also makes the next Step start over, since Step takes a null batch_ as the sign
// of a new pass. Record states are left alone, so a new pass takes up only the records that are at
// NEEDS_DOWNLOAD by then.
void RepairAvailability::pvt_End() {
  batch_.reset();
  requests_.clear();
  pending_.clear();
}

RepairAvailability::Result RepairAvailability::Step(bool& finished) {
  if (!batch_) {
    const std::int32_t start = zm::utils::LauncherInfoSingle::Instance()->settings.GetLauncherTransport() ==
                                       zm::utils::TRANSPORT_HTTP
                                   ? IntegrityFileRecord::HEAD_QUEUED
                                   : IntegrityFileRecord::TORRENT_FILE_QUEUED;
    pending_.clear();
    for (auto& entry : records_) {
      IntegrityFileRecord& record = *entry.second;
      if (record.state != IntegrityFileRecord::NEEDS_DOWNLOAD) continue;
      // Only a value that is present and false stops the pass; while it is unset nothing is known
      // yet and the file is asked for.
      if (record.available && !*record.available) {
        WriteLog(LOG_INFO, String::Format(L"%s is marked as missing in integrity filelist.", record.Describe()));
        pending_.clear();
        finished = true;
        return SKIP;
      }
      record.state = start;
      pending_.push_back(&record);
    }
    // With nothing queued no batch is made, and the pass ends as OK without touching the page.
    if (pending_.empty()) {
      WriteLog(LOG_INFO, L"All checked integrity files are already downloaded.");
      finished = true;
      return OK;
    }
    PostIntegrityPassStart(L"INTEGRITY_TARGET_STATE_PTP_INIT");
    batch_ = std::make_unique<ActionHttpDataRequests>(part_);
    batch_->SetBodyLimit(kMaxTorrentFileBytes);
  }

  pvt_SendRequests();
  batch_->Step();
  const Result result = pvt_HandleAlerts();
  // An idle batch alone is not the end: a failed torrent fetch puts its record back into pending_,
  // and its HEAD request goes out only at the next step. A result other than OK ends the pass at
  // once, even with requests open.
  if (result != OK || (batch_->IsDone() && requests_.empty() && pending_.empty())) {
    finished = true;
    pvt_End();
  }
  return result;
}

void RepairAvailability::pvt_SendRequests() {
  // Sending stops at the in-flight limit and goes on in a later step, as answers free places in
  // requests_. The state tells which request a record is due and is moved on here, because the
  // answer handlers go by it.
  while (!pending_.empty() && requests_.size() < kIntegrityMaxInFlight) {
    IntegrityFileRecord* record = pending_.front();
    pending_.pop_front();
    if (record->state == IntegrityFileRecord::TORRENT_FILE_QUEUED) {
      record->state = IntegrityFileRecord::TORRENT_FILE_SENT;
      const String url = record->GetTorrentUrl();
      const std::uint32_t id = batch_->PrepareRequest(url.c_str(), zm::http::INET_VERB_GET);
      WriteLog(LOG_INFO, String::Format(L"prepare http request(id = %u): file=\"%s.torrent\", url=\"%s\"", id,
                                        record->uniqueName, url));
      requests_[id] = record;
    } else if (record->state == IntegrityFileRecord::HEAD_QUEUED) {
      record->state = IntegrityFileRecord::HEAD_SENT;
      const String url = record->GetFileUrl();
      const std::uint32_t id = batch_->PrepareRequest(url.c_str(), zm::http::INET_VERB_HEAD);
      WriteLog(LOG_INFO, String::Format(L"Check file by http head request(id = %u): file=\"%s\", url=\"%s\"", id,
                                        record->name, url));
      requests_[id] = record;
    }
  }
}

RepairAvailability::Result RepairAvailability::pvt_HandleAlerts() {
  ActionHttpDataRequests& batch = *batch_;
  const bool torrentOnly =
      zm::utils::LauncherInfoSingle::Instance()->settings.GetLauncherTransport() == zm::utils::TRANSPORT_TORRENT;
  Result result = OK;
  // The first result that is not OK ends the loop with later alerts unread, as Step then drops the
  // whole batch.
  while (result == OK) {
    const zm::AlertPtr alert = batch.PopAlert();
    if (!alert) break;
    const std::uint32_t id = HttpRequestIdOf(alert->GetContext());
    const auto found = requests_.find(id);
    if (found == requests_.end()) continue;
    // This refers to the record itself and not to the map entry, so it stays valid when a handler
    // erases the request.
    IntegrityFileRecord& record = *found->second;
    DispatchAlert(
        *alert, [&](const http_request_complete_alert&) { result = pvt_OnAnswer(id, record, torrentOnly); },
        [&](const http_request_error& error) {
          // Only status 404 counts as not found; a 500, for example, is handled as an ordinary
          // failure.
          result = pvt_OnFailure(id, record, error, error.GetStatusCode() == 404, torrentOnly);
        },
        [&](const http_request_alert& other) {
          if (other.Category() == zm::Alert::kCategoryError)
            result = pvt_OnFailure(id, record, other, false, torrentOnly);
        });
  }
  return result;
}

RepairAvailability::Result RepairAvailability::pvt_OnAnswer(std::uint32_t id, IntegrityFileRecord& record,
                                                            bool torrentOnly) {
  WriteLog(LOG_INFO, String::Format(L"http request(id = %u): SUCCESS", id));
  if (record.state == IntegrityFileRecord::TORRENT_FILE_SENT) {
    // A GET that succeeds with an empty body, or whose data cannot be written, counts as a torrent
    // file not had. With BitTorrent only that ends the pass; otherwise the record goes to the
    // front of pending_ and is asked for with HEAD.
    if (pvt_WriteTorrentFile(record.GetTorrentPath(), batch_->GetData(id), batch_->GetDataLength(id))) {
      record.available = true;
      record.state = IntegrityFileRecord::TORRENT_FILE_READY;
    } else if (torrentOnly) {
      WriteLog(LOG_ERROR, String::Format(L"http request(id = %u): FAIL", id));
      return FAILED;
    } else {
      WriteLog(LOG_WARNING, String::Format(L"http request(id = %u): FAIL", id));
      record.state = IntegrityFileRecord::HEAD_QUEUED;
      pending_.push_front(&record);
    }
  } else if (record.state == IntegrityFileRecord::HEAD_SENT) {
    WriteLog(LOG_INFO, String::Format(L"http request(id = %u): File available by http.", id));
    record.available = true;
    record.state = IntegrityFileRecord::HTTP_QUEUED;
  }
  requests_.erase(id);
  return OK;
}

// A 404 stops the pass only for a HEAD request. For a torrent file it is a failure like any other:
// the HEAD request sent afterwards decides whether the repository has the file itself.
RepairAvailability::Result RepairAvailability::pvt_OnFailure(std::uint32_t id, IntegrityFileRecord& record,
                                                             const zm::Alert& failure, bool notFound,
                                                             bool torrentOnly) {
  if (record.state == IntegrityFileRecord::HEAD_SENT) {
    if (notFound) {
      record.available = false;
      WriteLog(LOG_WARNING, FileNotFoundLine(id, part_, record.name));
      return SKIP;
    }
    // The file stays unrepaired; the end of the repair reports it.
    WriteLog(LOG_INFO, String::Format(L"http request(id = %u): what=\"%s\", msg=\"%s\". Fail to check file "
                                      L"availability.",
                                      id, failure.What(), failure.Message()));
  } else if (record.state == IntegrityFileRecord::TORRENT_FILE_SENT) {
    const zm::utils::LogLevel level = torrentOnly ? LOG_ERROR : LOG_WARNING;
    WriteLog(level,
             String::Format(L"http request(id = %u): what=\"%s\", msg=\"%s\"", id, failure.What(), failure.Message()));
    WriteLog(level, String::Format(L"http request(id = %u): FAIL", id));
    // Returns before the erase below; the open request is cleared by pvt_End when Step sees the
    // result.
    if (torrentOnly) return FAILED;
    record.state = IntegrityFileRecord::HEAD_QUEUED;
    pending_.push_front(&record);
  }
  requests_.erase(id);
  return OK;
}

bool RepairAvailability::pvt_WriteTorrentFile(const String& path, const char* data, std::uint64_t size) {
  if (!data || size == 0) return false;
  try {
    // Replaced whole: a link in the file's place is replaced, never written
    // through.
    zm::utils::WriteFileSafe(path.c_str(), data, static_cast<std::size_t>(size));
    return true;
  } catch (const zm::Exception& error) {
    WriteLog(LOG_ERROR, String::Format(L"create torrent file: path=\"%s\", what=\"%s\", msg=\"%s\"", path,
                                       error.What(), error.Message()));
    return false;
  }
}
