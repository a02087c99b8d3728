// The repair's last pass: every file still to restore is downloaded over
// HTTP into the update folder (an earlier partial download resumed),
// verified by size and checksum, and moved into the game folder.

#include <algorithm>

#include "Base/Errors/Exception.h"
#include "Base/Files/BeneathRoot.h"
#include "Base/Files/FileInfo.h"
#include "Base/Log/Log.h"
#include "Content/Config/LauncherInfo.h"
#include "Update/Actions/Foundation/Alerts/FileAlerts.h"
#include "Update/Actions/Foundation/Alerts/HttpRequestAlerts.h"
#include "Update/Actions/Integrity/ActionIntegrity.h"
#include "Update/Actions/Transfer/ActionHttpFileRequests.h"
#include "Update/Notices/PageNotices.h"

using zm::String;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

std::int32_t ActionIntegrity::pvt_DownloadByHttp() {
  if (!stepStarted_) {
    pending_.clear();
    for (auto& entry : records_) {
      IntegrityFileRecord& record = *entry.second;
      if (record.state != IntegrityFileRecord::HTTP_QUEUED) continue;
      const std::int32_t taken = pvt_TakeOverDownloadedFile(record);
      if (taken == HTTP_PASS_FAILED) return HTTP_PASS_FAILED;
      if (taken == HTTP_PASS_AGAIN) pending_.push_back(&record);
    }
    if (pending_.empty()) return HTTP_PASS_DONE;
    auto batch = std::make_unique<ActionHttpFileRequests>(GetName());
    batch->SetReceiveSpeedLimit(zm::utils::LauncherInfoSingle::Instance()->settings.GetDownloadingSpeedLimit());
    subAction_ = std::move(batch);
    stepStarted_ = true;
    validSizeAtHttpStart_.Set(validSize_.Get());
    pvt_PostStart(L"INTEGRITY_TARGET_STATE_HTTP_INIT");
    progress_.Reset();
    progress_.SetTotal(totalSize_.Get());
    WriteLog(LOG_INFO, L"Download original files via HTTP...");
  }

  auto& batch = static_cast<ActionHttpFileRequests&>(*subAction_);
  while (!pending_.empty() && requests_.size() < kMaxInFlight) {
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
  std::int32_t result = HTTP_PASS_AGAIN;
  for (zm::AlertPtr alert = batch.PopAlert(); result == HTTP_PASS_AGAIN && alert; alert = batch.PopAlert()) {
    if (const auto* create = dynamic_cast<const file_create_error*>(alert.get())) {
      WriteLog(LOG_ERROR, String::Format(L"failed to create file %s: %s", create->GetPath(), create->Message()));
      result = HTTP_PASS_FAILED;
      continue;
    }
    const std::uint32_t id = HttpRequestIdOf(alert->GetContext());
    const auto found = requests_.find(id);
    if (found == requests_.end()) continue;
    IntegrityFileRecord& record = *found->second;
    if (dynamic_cast<const http_request_complete_alert*>(alert.get())) {
      result = pvt_OnHttpFileComplete(id, record);
      continue;
    }
    if (!dynamic_cast<const http_request_alert*>(alert.get()) || alert->Category() != zm::Alert::kCategoryError)
      continue;
    const auto* error = dynamic_cast<const http_request_error*>(alert.get());
    if (error && error->GetStatusCode() == 404) {
      WriteLog(LOG_WARNING,
               String::Format(L"http request(id = %u): integrity information for part \"%s\" version \"%s\" was not "
                              L"found (file: %s). Reset part version to unknown.",
                              id, GetName(), pvt_PartVersion(), record.name));
      result = HTTP_PASS_SKIP;
      break;
    }
    record.state = IntegrityFileRecord::NEEDS_DOWNLOAD;
    requests_.erase(found);
    WriteLog(LOG_ERROR, String::Format(L"http request(id = %u): what=\"%s\", msg=\"%s\"", id, alert->What(),
                                       alert->Message()));
    WriteLog(LOG_ERROR, String::Format(L"http request(id = %u): FAIL", id));
    result = HTTP_PASS_FAILED;
  }
  pvt_ReportHttpProgress();

  if (result == HTTP_PASS_AGAIN && pending_.empty() && (batch.IsDone() || requests_.empty())) result = HTTP_PASS_DONE;
  if (result != HTTP_PASS_AGAIN) {
    subAction_.reset();
    stepStarted_ = false;
  }
  return result;
}

std::int32_t ActionIntegrity::pvt_OnHttpFileComplete(std::uint32_t id, IntegrityFileRecord& record) {
  WriteLog(LOG_INFO, String::Format(L"http request(id = %u): SUCCESS", id));
  record.state = IntegrityFileRecord::NEEDS_DOWNLOAD;
  requests_.erase(id);
  const String root = IntegrityFileRecord::GetGameRoot();
  const String download = record.GetUpdateRelativePath();
  zm::utils::BeneathEntry found;
  const bool present = zm::utils::QueryBeneath(root, download, &found) && found.kind == zm::utils::BeneathKind::File;
  const std::uint64_t size = present ? static_cast<std::uint64_t>(found.size) : 0;
  bool verified = false;
  if (!present || size != record.size) {
    WriteLog(LOG_ERROR, String::Format(L"http request(id = %u): invalid file size: name=\"%s\", requested_size=%.0f, "
                                       L"size=%.0f",
                                       id, record.name, static_cast<double>(record.size), static_cast<double>(size)));
  } else {
    const zm::utils::ChecksumResult checksum = ComputeChecksumBeneath(root, download, kChecksumBlockMiB, nullptr);
    verified = checksum.Computed() && checksum.value == record.checksum;
    if (!verified)
      WriteLog(LOG_ERROR, String::Format(L"http request(id = %u): invalid file checksum: name=\"%s\", "
                                         L"requested_checksum=%.0f, checksum=%.0f",
                                         id, record.name, static_cast<double>(record.checksum),
                                         static_cast<double>(checksum.value)));
  }
  if (!verified) {
    WriteLog(LOG_ERROR, String::Format(L"http request(id = %u): FAIL", id));
    try {
      zm::utils::DeleteBeneath(root, download);
    } catch (const zm::SysException& error) {
      WriteLog(LOG_ERROR, String::Format(L"http request(id = %u): what=\"%s\", msg=\"%s\"", id, error.What(),
                                         error.Message()));
    }
    return HTTP_PASS_FAILED;
  }
  try {
    pvt_MoveIntoPlace(record);
  } catch (const zm::Exception& error) {
    WriteLog(LOG_ERROR, String::Format(L"%s: %s", error.What(), error.Message()));
    return HTTP_PASS_FAILED;
  }
  validSize_.Add(record.size);
  pvt_ReportCheckedFile(record);
  record.state = IntegrityFileRecord::VALID;
  return HTTP_PASS_AGAIN;
}

std::int32_t ActionIntegrity::pvt_TakeOverDownloadedFile(IntegrityFileRecord& record) {
  const String root = IntegrityFileRecord::GetGameRoot();
  String download;
  zm::utils::BeneathEntry found;
  try {
    download = record.GetUpdateRelativePath();
    if (!zm::utils::QueryBeneath(root, download, &found)) return HTTP_PASS_AGAIN;
  } catch (const zm::Exception& error) {
    WriteLog(LOG_ERROR, String::Format(L"%s: %s", error.What(), error.Message()));
    return HTTP_PASS_FAILED;
  }
  const auto size = static_cast<std::uint64_t>(found.size);
  if (found.kind != zm::utils::BeneathKind::File || size > record.size) return HTTP_PASS_AGAIN;
  if (size < record.size) {
    resumedSize_.Add(size);
    return HTTP_PASS_AGAIN;
  }
  // A complete file from an earlier run is taken only when it is the
  // listed one; otherwise it is fetched again.
  const zm::utils::ChecksumResult checksum = ComputeChecksumBeneath(root, download, kChecksumBlockMiB, nullptr);
  if (!checksum.Computed() || checksum.value != record.checksum) {
    WriteLog(LOG_INFO, String::Format(L"%s - Incorrect crc (%.0f) of an earlier download: downloading again",
                                      record.Describe(), static_cast<double>(checksum.value)));
    try {
      zm::utils::DeleteBeneath(root, download);
    } catch (const zm::Exception& error) {
      WriteLog(LOG_ERROR, String::Format(L"%s: %s", error.What(), error.Message()));
      return HTTP_PASS_FAILED;
    }
    return HTTP_PASS_AGAIN;
  }
  try {
    pvt_MoveIntoPlace(record);
  } catch (const zm::Exception& error) {
    WriteLog(LOG_ERROR, String::Format(L"%s: %s", error.What(), error.Message()));
    return HTTP_PASS_FAILED;
  }
  validSize_.Add(record.size);
  record.state = IntegrityFileRecord::VALID;
  return HTTP_PASS_DONE;
}

void ActionIntegrity::pvt_ReportHttpProgress() {
  if (!progress_.IsSampleDue()) return;
  const auto& batch = static_cast<const ActionHttpFileRequests&>(*subAction_);
  const std::uint64_t received = batch.GetDownloadedBytes();
  const std::uint64_t resumed = resumedSize_.Get();
  const std::uint64_t done = validSizeAtHttpStart_.Get() + received;
  progress_.SetTransferred(received > resumed ? received - resumed : 0);
  progress_.SetDone(done);
  progress_.UpdateSpeed();
  if (done != 0) {
    PostSetProgressBar(progress_.GetPercent(), progress_.GetStatsText().c_str(), progress_.GetSpeedText().c_str());
    pvt_PostStatus(L"INTEGRITY_TARGET_STATE_DOWNLOAD_PROGRESS", PROGRESS_KIND_DOWNLOADING);
  } else {
    PostSetProgressBar(progress_.GetPercent(), progress_.GetTimerText(kHttpTimerLimit).c_str(), nullptr);
  }
}
