#pragma once
// One statistics event: the text that follows the messenger's base URL
// (the event's head and its fields) and its kind, which picks the
// messenger. Kind 0 events go to the update service in use, kind 1
// (launcher) events to the configured statistics service.
//
// Field values from the configuration, the content model and the update
// service's answer are percent-encoded, so no value can add a field or end
// the query.

#include <cstdint>
#include <map>
#include <string>

#include "Base/Text/String.h"
#include "Stats/PartDownloadRecord.h"
#include "Stats/UpdateStats.h"

namespace stats {

enum EventKind : std::int32_t {
  EVENT_KIND_SERVICE = 0,
  EVENT_KIND_LAUNCHER = 1,
  EVENT_KIND_EMPTY = 2,
};

class Event {
 public:
  using StageMap = std::map<std::string, PartStageRecord> UpdateStats::*;

  // The empty event.
  Event() = default;
  // The head of an event of kind 0 or 1; any other kind gives the empty
  // event. A kind 1 head carries the event date, so it can throw
  // std::runtime_error when the clock's time cannot be converted.
  Event(std::int32_t kind, const std::string& name);

  std::int32_t GetKind() const { return kind_; }
  const std::string& GetText() const { return text_; }

  // key begins with "&" and ends with "=". An empty value drops the field
  // in a kind 0 event and reads "unknown" in the others. The value is
  // appended as it stands.
  Event& AppendField(const std::string& key, const std::string& value);
  // "1" or "0".
  Event& AppendFlag(const std::string& key, bool flag);
  Event& AppendNumber(const std::string& key, std::int32_t number);
  Event& AppendNumber(const std::string& key, std::int64_t number);
  Event& AppendNumber(const std::string& key, std::uint32_t number);
  Event& AppendNumber(const std::string& key, std::uint64_t number);

  // Given values.
  Event& AddTransactionId(const std::string& id);
  Event& AddParameterName(const std::string& names);
  Event& AddRequestUrl(const std::string& url);
  Event& AddPatchFileName(const zm::String& name);
  Event& AddProcessName(std::int32_t code);
  Event& AddInterrupted(bool flag);
  Event& AddTorrentHashFail(const PartDownloadRecord& record);
  Event& AddAmountOfData(const PartDownloadRecord& record);
  Event& AddServerStatusCode(std::int32_t code);
  Event& AddCurlErrorCode(std::int32_t code);
  Event& AddRequestAttemptIndex(std::int32_t index);
  Event& AddRequestUrlIndex(std::int32_t index);
  // Six speeds in KiB/s, then "&cdn_stats=" naming the first CDN host.
  Event& AddAverageSpeeds(const PartDownloadRecord& record);
  // Nothing for an empty part name; an empty version reads "unknown".
  Event& AddPartVersion(const zm::String& part);
  Event& AddPartVersionFrom(const zm::String& part, const zm::String& version);
  Event& AddPartVersionTo(const zm::String& part, const zm::String& version);

  // From the run mode, the registry and the configuration.
  Event& AddAutoUpdateCheck();
  Event& AddAutoUpdateStartInstallation();
  Event& AddIsThisFirstGame();
  Event& AddEnableUpdateSeeding();
  Event& AddAutoUpdates();
  Event& AddWindowsScaling();
  Event& AddSpeedLimit();
  Event& AddPartId();
  Event& AddGameLanguage();
  Event& AddChainId();
  Event& AddAppTypeId();
  Event& AddCurrentPartAppTypeId();

  // From the records of the update in progress (current part's entries).
  Event& AddPartRecordTime(StageMap map, const std::string& name);
  Event& AddPartRecordInterrupted(StageMap map);
  Event& AddCurrentPartVersions();
  Event& AddIntegrityAmountOfData();
  Event& AddTypeLaunch();
  Event& AddInstallInterrupted();
  Event& AddInstallTime();
  Event& AddUnpackInterrupted();
  Event& AddUnpackTime();
  Event& AddDownloadTorrentHashFail();
  Event& AddDownloadAverageSpeeds();
  Event& AddDownloadAmountOfData();
  Event& AddDownloadVersions();
  Event& AddDownloadInterrupted();
  // From- and to-version of every part of the selected chain.
  Event& AddAllPartVersions();

 private:
  // The value percent-encoded, then the field rule.
  Event& pvt_AppendText(const std::string& key, const std::string& value);
  Event& pvt_AppendPartVersion(const zm::String& part, const char* suffix, const zm::String& version);
  PartDownloadRecord pvt_CurrentDownloadRecord() const;

  std::string text_;
  std::int32_t kind_ = EVENT_KIND_EMPTY;
};

}  // namespace stats
