/*
 * Fetches the records in state HTTP_QUEUED by HTTP, one Step at a time. The first Step of a pass
 * takes over complete downloads already on disk, puts the rest in pending_ and opens a batch. That
 * Step and later ones move records from pending_ to requests_, keyed by request id, run the batch
 * and handle its alerts. A finished download must match the listed size and checksum before
 * placement_ gets it. AGAIN asks for another Step; any other result ends the pass, and the next
 * Step starts a new one.
 */
#include "Update/Actions/Integrity/Repair/HttpRepair.h"

#include <utility>

#include "Base/Errors/Exception.h"
#include "Base/Files/BeneathRoot.h"
#include "Base/Files/FileInfo.h"
#include "Base/Log/Log.h"
#include "Content/Config/LauncherInfo.h"
#include "Update/Actions/Foundation/AlertDispatch.h"
#include "Update/Actions/Foundation/Alerts/FileAlerts.h"
#include "Update/Actions/Foundation/Alerts/HttpRequestAlerts.h"
#include "Update/Actions/Integrity/ListedFiles/IntegrityDownloads.h"
#include "Update/Actions/Integrity/Repair/RepairAvailability.h"
#include "Update/Actions/Transfer/ActionHttpFileRequests.h"

using zm::String;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

// The records stay with the caller, and the pointers in pending_ and requests_ lead into them, so
// no record may be removed while a pass runs.
HttpRepair::HttpRepair(String part, IntegrityRecords& records, const IntegritySizes& sizes, RepairPlacement& placement)
    : part_(std::move(part)), records_(records), sizes_(sizes), placement_(placement) {}

// Defined here, where ActionHttpFileRequests is a complete type, as deleting the batch needs.
HttpRepair::~HttpRepair() = default;

void HttpRepair::Reset() {
  pvt_End();
  resumedSize_.Set(0);
  validSizeAtStart_.Set(0);
}

// Dropping batch_ is what makes the next Step begin a new pass; the two containers are emptied
// with it so that no request id or record pointer carries over.
void HttpRepair::pvt_End() {
  batch_.reset();
  requests_.clear();
  pending_.clear();
}

HttpRepair::Result HttpRepair::Step() {
  if (!batch_) {
    // A pass that failed during the take-over below can leave records here, as it returns before
    // there is a batch to end.
    pending_.clear();
    for (auto& entry : records_) {
      IntegrityFileRecord& record = *entry.second;
      if (record.state != IntegrityFileRecord::HTTP_QUEUED) continue;
      // DONE means the file on disk was good and is already placed, so only AGAIN leaves something
      // to fetch.
      const Result taken = pvt_TakeOverDownloadedFile(record);
      if (taken == FAILED) return FAILED;
      if (taken == AGAIN) pending_.push_back(&record);
    }
    if (pending_.empty()) return DONE;
    batch_ = std::make_unique<ActionHttpFileRequests>(part_);
    // Read once for each batch; a changed setting takes effect with the next pass.
    batch_->SetReceiveSpeedLimit(zm::utils::LauncherInfoSingle::Instance()->settings.GetDownloadingSpeedLimit());
    // Taken after the take-overs, as the base to which this batch's received bytes are added for
    // progress.
    validSizeAtStart_.Set(sizes_.valid.Get());
    PostIntegrityPassStart(L"INTEGRITY_TARGET_STATE_HTTP_INIT");
    progress_.Restart(sizes_.total.Get());
    WriteLog(LOG_INFO, L"Download original files via HTTP...");
  }

  ActionHttpFileRequests& batch = *batch_;
  // Tops the batch up to the in-flight limit. Finished requests leave requests_, so each Step can
  // hand over as many new ones as have completed.
  while (!pending_.empty() && requests_.size() < kIntegrityMaxInFlight) {
    IntegrityFileRecord* record = pending_.front();
    pending_.pop_front();
    record->state = IntegrityFileRecord::HTTP_SENT;
    const String url = record->GetFileUrl();
    const std::uint32_t id =
        batch.PrepareRequest(record->GetUpdatePath().c_str(), record->size, url.c_str(), zm::http::INET_VERB_GET);
    WriteLog(LOG_INFO, String::Format(L"prepare http request(id = %u): file=\"%s\", size=%.0f, url=\"%s\"", id,
                                      record->name, static_cast<double>(record->size), url));
    requests_[id] = record;
  }

  batch.Step();
  Result result = AGAIN;
  // Stops at the first result other than AGAIN; alerts still waiting are dropped with the batch.
  while (result == AGAIN) {
    const zm::AlertPtr alert = batch.PopAlert();
    if (!alert) break;
    // Handled before the request lookup: a file that cannot be created fails the whole pass,
    // whichever record it belongs to.
    const bool notCreated = DispatchAlert(*alert, [&](const file_create_error& create) {
      WriteLog(LOG_ERROR, String::Format(L"failed to create file %s: %s", create.GetPath(), create.Message()));
      result = FAILED;
    });
    if (notCreated) continue;
    const std::uint32_t id = HttpRequestIdOf(alert->GetContext());
    const auto found = requests_.find(id);
    // An alert for a request that is no longer open is passed over.
    if (found == requests_.end()) continue;
    IntegrityFileRecord& record = *found->second;
    DispatchAlert(
        *alert, [&](const http_request_complete_alert&) { result = pvt_OnFileComplete(id, record); },
        [&](const http_request_error& error) {
          result = pvt_OnFileFailed(id, record, error, error.GetStatusCode() == 404);
        },
        [&](const http_request_alert& other) {
          // Other request alerts matter only when they report an error; the rest leave the result
          // at AGAIN.
          if (other.Category() == zm::Alert::kCategoryError) result = pvt_OnFileFailed(id, record, other, false);
        });
  }
  if (progress_.IsDue()) {
    const std::uint64_t received = batch.GetDownloadedBytes();
    const std::uint64_t resumed = resumedSize_.Get();
    // With 1000 bytes valid at the start, 300 received and 100 resumed, this reports 1300 and 200.
    // The comparison keeps the unsigned difference from wrapping while received is still below
    // resumed.
    progress_.Report(validSizeAtStart_.Get() + received, received > resumed ? received - resumed : 0);
  }

  // Done once nothing waits to be sent and either the batch has finished or every request has been
  // answered.
  if (result == AGAIN && pending_.empty() && (batch.IsDone() || requests_.empty())) result = DONE;
  if (result != AGAIN) pvt_End();
  return result;
}

// Checks a finished download and places it. AGAIN lets the pass go on with the other files; FAILED
// ends it.
HttpRepair::Result HttpRepair::pvt_OnFileComplete(std::uint32_t id, IntegrityFileRecord& record) {
  WriteLog(LOG_INFO, String::Format(L"http request(id = %u): SUCCESS", id));
  // Set before the checks, so a download that fails them is left marked as still needed.
  record.state = IntegrityFileRecord::NEEDS_DOWNLOAD;
  // The record itself lives in records_, so the reference stays good after its entry here is gone.
  requests_.erase(id);
  const String root = IntegrityFileRecord::GetGameRoot();
  const String download = record.GetUpdateRelativePath();
  zm::utils::BeneathEntry found;
  // Anything but a regular file counts as not present.
  const bool present = zm::utils::QueryBeneath(root, download, &found) && found.kind == zm::utils::BeneathKind::File;
  const std::uint64_t size = present ? static_cast<std::uint64_t>(found.size) : 0;
  bool verified = false;
  // Presence is tested apart from size, or a missing file would match a listed size of 0. The
  // checksum is computed only when the size already fits.
  if (!present || size != record.size) {
    WriteLog(LOG_ERROR, String::Format(L"http request(id = %u): invalid file size: name=\"%s\", requested_size=%.0f, "
                                       L"size=%.0f",
                                       id, record.name, static_cast<double>(record.size), static_cast<double>(size)));
  } else {
    const zm::utils::ChecksumResult checksum =
        ComputeChecksumBeneath(root, download, kIntegrityChecksumBlockMiB, nullptr);
    // Computed() must come first: a file that could not be opened carries the value 0, which could
    // equal a listed checksum of 0.
    verified = checksum.Computed() && checksum.value == record.checksum;
    if (!verified)
      WriteLog(LOG_ERROR, String::Format(L"http request(id = %u): invalid file checksum: name=\"%s\", "
                                         L"requested_checksum=%.0f, checksum=%.0f",
                                         id, record.name, static_cast<double>(record.checksum),
                                         static_cast<double>(checksum.value)));
  }
  if (!verified) {
    WriteLog(LOG_ERROR, String::Format(L"http request(id = %u): FAIL", id));
    // Removes the bad download so that a later pass does not find it. A system error in deleting
    // is only logged, as the result is FAILED either way.
    try {
      zm::utils::DeleteBeneath(root, download);
    } catch (const zm::SysException& error) {
      WriteLog(LOG_ERROR, String::Format(L"http request(id = %u): what=\"%s\", msg=\"%s\"", id, error.What(),
                                         error.Message()));
    }
    return FAILED;
  }
  return placement_.Place(record) ? AGAIN : FAILED;
}

HttpRepair::Result HttpRepair::pvt_OnFileFailed(std::uint32_t id, IntegrityFileRecord& record, const zm::Alert& failure,
                                                bool notFound) {
  // Not found gives SKIP instead of FAILED and leaves the record's state as it was; Step then ends
  // the pass and clears requests_.
  if (notFound) {
    WriteLog(LOG_WARNING, FileNotFoundLine(id, part_, record.name));
    return SKIP;
  }
  record.state = IntegrityFileRecord::NEEDS_DOWNLOAD;
  requests_.erase(id);
  WriteLog(LOG_ERROR,
           String::Format(L"http request(id = %u): what=\"%s\", msg=\"%s\"", id, failure.What(), failure.Message()));
  WriteLog(LOG_ERROR, String::Format(L"http request(id = %u): FAIL", id));
  return FAILED;
}

// Decides what an earlier run's download is worth. For a listed size of 500, a file of 200 adds
// 200 to resumedSize_ and is fetched further, one of 500 is checked by checksum, and one of 600 is
// not taken over. DONE means placed, AGAIN means it must be fetched.
HttpRepair::Result HttpRepair::pvt_TakeOverDownloadedFile(IntegrityFileRecord& record) {
  const String root = IntegrityFileRecord::GetGameRoot();
  String download;
  zm::utils::BeneathEntry found;
  try {
    download = record.GetUpdateRelativePath();
    // No earlier download is the plain case, not an error.
    if (!zm::utils::QueryBeneath(root, download, &found)) return AGAIN;
  } catch (const zm::Exception& error) {
    WriteLog(LOG_ERROR, String::Format(L"%s: %s", error.What(), error.Message()));
    return FAILED;
  }
  const auto size = static_cast<std::uint64_t>(found.size);
  if (found.kind != zm::utils::BeneathKind::File || size > record.size) return AGAIN;
  if (size < record.size) {
    resumedSize_.Add(size);
    return AGAIN;
  }
  // A complete file from an earlier run is taken only when it is the
  // listed one; otherwise it is fetched again.
  const zm::utils::ChecksumResult checksum =
      ComputeChecksumBeneath(root, download, kIntegrityChecksumBlockMiB, nullptr);
  if (!checksum.Computed() || checksum.value != record.checksum) {
    WriteLog(LOG_INFO, String::Format(L"%s - Incorrect crc (%.0f) of an earlier download: downloading again",
                                      record.Describe(), static_cast<double>(checksum.value)));
    // A full-sized file with the wrong content has nothing worth resuming, so it must go before
    // the fetch; if it cannot be deleted, the pass fails.
    try {
      zm::utils::DeleteBeneath(root, download);
    } catch (const zm::Exception& error) {
      WriteLog(LOG_ERROR, String::Format(L"%s: %s", error.What(), error.Message()));
      return FAILED;
    }
    return AGAIN;
  }
  return placement_.Place(record, /*reportChecked=*/false) ? DONE : FAILED;
}
