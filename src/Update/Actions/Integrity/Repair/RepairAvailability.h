#pragma once
// The repair's first pass: for every file to restore, its torrent file is
// fetched into the update folder, or (over HTTP only, or when the torrent
// file cannot be had and HTTP may be used) the repository is asked whether
// it has the file. A file the list or the repository marks missing makes
// the check skip.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "Base/Errors/Alert.h"
#include "Base/Text/String.h"
#include "Update/Actions/Integrity/ListedFiles/IntegrityRecords.h"

class ActionHttpDataRequests;

// The log line of a file the repository does not have.
zm::String FileNotFoundLine(std::uint32_t id, const zm::String& part, const zm::String& file);

class RepairAvailability {
 public:
  enum Result : std::int32_t {
    OK = 0,
    // The part's version is to be reset.
    SKIP = 1,
    FAILED = 2,
  };

  // A torrent file is small; a bigger answer is cut off.
  static constexpr std::uint64_t kMaxTorrentFileBytes = 32ull * 1024 * 1024;

  // part names the requests; records outlive the pass.
  RepairAvailability(zm::String part, IntegrityRecords& records);
  ~RepairAvailability();

  // One step; finished once every request is answered (or at once when the
  // result is not OK).
  Result Step(bool& finished);
  void Reset();

 private:
  void pvt_SendRequests();
  Result pvt_HandleAlerts();
  // Each ends the request unless the result stops the pass.
  Result pvt_OnAnswer(std::uint32_t id, IntegrityFileRecord& record, bool torrentOnly);
  Result pvt_OnFailure(std::uint32_t id, IntegrityFileRecord& record, const zm::Alert& failure, bool notFound,
                       bool torrentOnly);
  bool pvt_WriteTorrentFile(const zm::String& path, const char* data, std::uint64_t size);
  void pvt_End();

  zm::String part_;
  IntegrityRecords& records_;
  std::unique_ptr<ActionHttpDataRequests> batch_;
  // In flight: request ids to their records.
  std::map<std::uint32_t, IntegrityFileRecord*> requests_;
  std::deque<IntegrityFileRecord*> pending_;
};
