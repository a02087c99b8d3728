#pragma once
// The check's input: asks the update service (every configured URL at once)
// where the part's integrity list lies, then fetches the list from that
// repository and reads it into the records.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Base/Log/Log.h"
#include "Base/Text/String.h"
#include "Base/Threads/LockedCounter64.h"
#include "Update/Actions/Integrity/ListedFiles/IntegrityRecords.h"

class ActionHttpDataRequests;

class IntegrityListQuery {
 public:
  // part names the requests and the list; records and total (the listed
  // bytes) outlive the query.
  IntegrityListQuery(zm::String part, IntegrityRecords& records, zm::utils::LockedCounter64& total);
  ~IntegrityListQuery();

  void SetServiceUrls(std::vector<zm::String> urls) { serviceUrls_ = std::move(urls); }
  // One step of the service request. False when no service gave a usable
  // answer (failures logged at failureLevel); finished once one named the
  // repository.
  bool GetInfo(bool& finished, zm::utils::LogLevel failureLevel);
  // One step of the list requests. False when one failed (logged at
  // failureLevel); finished once every list was read into the records.
  bool GetLists(bool& finished, zm::utils::LogLevel failureLevel);
  // The service's answer said the part's peer-to-peer data is private.
  bool IsPrivatePeerToPeer() const { return private_; }
  // Ends the requests under way.
  void Reset();

 private:
  bool pvt_ParseInfo(const char* data, std::uint64_t size, zm::utils::LogLevel failureLevel);

  zm::String part_;
  IntegrityRecords& records_;
  zm::utils::LockedCounter64& total_;
  std::vector<zm::String> serviceUrls_;
  std::vector<IntegrityListSource> listSources_;
  zm::String referenceRepository_;
  bool private_ = false;
  std::unique_ptr<ActionHttpDataRequests> requests_;
  // The service URL of each integrity-information request.
  std::map<std::uint32_t, zm::String> infoRequestUrls_;
};
