/*
 * Builds the text of one statistics event by appending to a single string. The constructor writes
 * the head, which already contains the "?" and the first query fields, so later fields can start
 * with "&". The Add methods here turn a value into text and hand it down to AppendField, which
 * decides what an empty value becomes; free text passes through pvt_AppendText first to be
 * percent-encoded. Fields stand in the order of the calls, and the returned reference lets calls
 * be chained.
 */
#include "Stats/Event.h"

#include "Base/Text/MarkupEscape.h"
#include "Platform/Time/Clock.h"
#include "Stats/EventDate.h"
#include "Stats/Identifiers.h"
#include "Stats/Statistics.h"
#include "Stats/StatsCodes.h"
#include "Stats/UrlEscape.h"

namespace stats {
namespace {

constexpr const char kApplicationId[] = "sorvo";

std::string InstallationIdOfRecord() {
  // The id is copied into the result before the temporary from LockGeneralStats ends with this
  // statement, so the caller does not keep the statistics locked.
  return Statistics::Instance().LockGeneralStats()->id;
}

}  // namespace

Event::Event(std::int32_t kind, const std::string& name) {
  if (kind == EVENT_KIND_SERVICE) {
    text_ = "nginx_stats?installation_id=" + InstallationIdOfRecord() + "&tracking_id=" + GetTrackingId() +
            "&event=" + name;
  } else if (kind == EVENT_KIND_LAUNCHER) {
    const std::string installationId = InstallationIdOfRecord();
    const std::string trackingId = GetTrackingId();
    // The date contains spaces, colons and a sign, so it is escaped before it joins the query; a
    // raw "+" is often read as a space.
    const std::string date = EscapeLowerHex(FormatEventDate(zm::platform::GetClock().Now()));
    text_ = "launcher/" + name + "?installation_id=" + installationId + "&tracking_id=" + trackingId +
            "&event_date=" + date + "&application_id=" + kApplicationId + "&session_id=" + GetSessionId();
  } else {
    // Leaves before kind_ is set, so the event keeps EVENT_KIND_EMPTY and an empty text.
    return;
  }
  kind_ = kind;
}

Event& Event::AppendField(const std::string& key, const std::string& value) {
  // With the key "&chain_id=" and an empty value, a kind 0 event stays as it was, while a kind 1
  // event gains "&chain_id=unknown".
  if (value.empty()) {
    if (kind_ == EVENT_KIND_SERVICE) return *this;
    text_ += key + "unknown";
    return *this;
  }
  text_ += key + value;
  return *this;
}

Event& Event::AppendFlag(const std::string& key, bool flag) { return AppendField(key, flag ? "1" : "0"); }

// std::to_string never gives an empty text, so a number is written for both kinds, zero included.
Event& Event::AppendNumber(const std::string& key, std::int32_t number) {
  return AppendField(key, std::to_string(number));
}
Event& Event::AppendNumber(const std::string& key, std::int64_t number) {
  return AppendField(key, std::to_string(number));
}
Event& Event::AppendNumber(const std::string& key, std::uint32_t number) {
  return AppendField(key, std::to_string(number));
}
Event& Event::AppendNumber(const std::string& key, std::uint64_t number) {
  return AppendField(key, std::to_string(number));
}

// Takes the raw value: one that is already encoded would have its "%" signs encoded a second time.
Event& Event::pvt_AppendText(const std::string& key, const std::string& value) {
  return AppendField(key, UrlEscape(value));
}

Event& Event::AddTransactionId(const std::string& id) { return AppendField("&transaction_id=", id); }

Event& Event::AddParameterName(const std::string& names) { return pvt_AppendText("&parameter_name=", names); }

Event& Event::AddRequestUrl(const std::string& url) { return pvt_AppendText("&request_url=", url); }

Event& Event::AddPatchFileName(const zm::String& name) { return pvt_AppendText("&patch_file_name=", name.ToUtf8()); }

Event& Event::AddProcessName(std::int32_t code) { return AppendField("&process_name=", EventProcessName(code)); }

Event& Event::AddInterrupted(bool flag) { return AppendFlag("&interrupted=", flag); }

Event& Event::AddTorrentHashFail(const PartDownloadRecord& record) {
  return AppendNumber("&torrent_hash_fail=", record.counters.torrentHashFails);
}

Event& Event::AddAmountOfData(const PartDownloadRecord& record) {
  return AppendNumber("&amount_of_data=", record.amountOfData);
}

Event& Event::AddServerStatusCode(std::int32_t code) { return AppendNumber("&server_status_code=", code); }

Event& Event::AddCurlErrorCode(std::int32_t code) { return AppendNumber("&curl_error_code=", code); }

Event& Event::AddRequestAttemptIndex(std::int32_t index) { return AppendNumber("&request_attempt_index=", index); }

Event& Event::AddRequestUrlIndex(std::int32_t index) { return AppendNumber("&request_url_index=", index); }

Event& Event::AddAverageSpeeds(const PartDownloadRecord& record) {
  zm::String host = L"n/a";
  if (const auto cdn = record.counters.totalBytes.find(SOURCE_KIND_CDN); cdn != record.counters.totalBytes.end()) {
    for (const auto& [name, bytes] : cdn->second) {
      // Takes the first named host that delivered bytes, in iteration order, which need not be the
      // one that delivered most. Without such a host the name stays "n/a".
      if (bytes > 0 && !name.empty()) {
        host = name;
        break;
      }
    }
  }
  const auto cdn = ComputeAverageSpeeds(record.counters, SOURCE_KIND_CDN);
  const auto seeds = ComputeAverageSpeeds(record.counters, SOURCE_KIND_STATIC_SEEDS);
  const auto peers = ComputeAverageSpeeds(record.counters, SOURCE_KIND_PEER_TO_PEER);
  AppendNumber("&clean_average_speed_via_cdn=", cdn.first);
  AppendNumber("&average_speed_via_cdn=", cdn.second);
  AppendNumber("&clean_average_speed_via_staticseeds=", seeds.first);
  AppendNumber("&average_speed_via_staticseeds=", seeds.second);
  AppendNumber("&clean_average_speed_via_p2p=", peers.first);
  AppendNumber("&average_speed_via_p2p=", peers.second);
  // The host comes from the update service's answer: it is written as a
  // proper JSON string.
  const std::string json =
      "{\"" + zm::utils::EscapeScriptString(host).ToUtf8() + "\":\"" + std::to_string(cdn.first) + "\"}";
  // The speed beside the host is the clean one for all CDN hosts together. Host "cdn1" at 512
  // gives {"cdn1":"512"}, whose quotes and braces are then percent-encoded.
  return pvt_AppendText("&cdn_stats=", json);
}

Event& Event::pvt_AppendPartVersion(const zm::String& part, const char* suffix, const zm::String& version) {
  if (part.empty()) return *this;
  // "unknown" is put in here because AppendField would drop an empty value from a kind 0 event.
  const std::string value = version.empty() ? std::string("unknown") : version.ToUtf8();
  // The part name becomes part of the key, so it is encoded as well. Part "base" with suffix
  // "_from" and version "12" gives "&base_version_from=12".
  return pvt_AppendText("&" + UrlEscape(part.ToUtf8()) + "_version" + suffix + "=", value);
}

Event& Event::AddPartVersionFrom(const zm::String& part, const zm::String& version) {
  return pvt_AppendPartVersion(part, "_from", version);
}

Event& Event::AddPartVersionTo(const zm::String& part, const zm::String& version) {
  return pvt_AppendPartVersion(part, "_to", version);
}

}  // namespace stats
