#pragma once
// The update-information stage of one part: asks the update service which
// patch files exist (trying the configured service URLs in turn, one request
// per step), checks and accepts the answer, keeps it as "update.xml" in the
// part's work folder, makes sure the disk and the work folder can take the
// download, and notes which patch files already lie on disk or are already
// unpacked. An earlier "update.xml" that is still relevant spares the
// request. Everything it learns lands in the activity's patch information.
// The query, the answer's reading, the judgement of the local copy, the
// disk space, the registration and the error display are its helpers'.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/Text/String.h"
#include "Content/PatchInfo.h"
#include "Update/Actions/Foundation/Action.h"
#include "Update/Actions/ServiceQuery/LocalUpdateXml.h"
#include "Update/Actions/ServiceQuery/UpdateInfoError.h"

namespace zm::http {
class http_request_data_helper;
}

class ActionGetUpdateInfo : public Action {
 public:
  static constexpr std::int32_t kRequestTimeoutSeconds = 20;

  // info is the activity's and outlives the action.
  ActionGetUpdateInfo(zm::PatchInfo* info, bool postDynamicContent);
  ~ActionGetUpdateInfo() override;

  void OnRun() override;

  bool IsDynamicContentPosted() const { return dynamicContentPosted_; }

  // Registers the patch information with the patch files on disk and the
  // statistics. True when nothing is left to fetch: no archives, a preload,
  // or every archive already unpacked (its unpack marker exists).
  bool RegisterUpdate();
  std::optional<UpdateInfoError> CheckDiskSpace();

  // The update service's one request builder and answer reader, and the
  // versions' normal form, for every caller outside the service query (the
  // integrity check, the check for updates); the work is
  // BuildUpdateRequestUrl's, ParseUpdateInfo's and NormalizeVersionText's,
  // which the query's own parts call.
  static zm::String BuildRequestUrl(const zm::String& base);
  static std::optional<zm::PatchInfo> parseUpdateInfo(const zm::String& text, bool expandVersions);
  // A live answer's bytes as they came (UTF-8), read without widening them.
  static std::optional<zm::PatchInfo> parseUpdateInfo(const std::string& body, bool expandVersions);
  static zm::String NormalizeVersion(const zm::String& version);

  // Free bytes available to us on the volume of a path; none when unknown.
  using FreeSpaceQuery = std::function<std::optional<std::uint64_t>(const zm::String& path)>;
  // An empty query restores the system's (for every action that asks).
  static void SetFreeSpaceQueryForTesting(FreeSpaceQuery query);

 private:
  struct RequestReleaser {
    void operator()(zm::http::http_request_data_helper* request) const;
  };
  using RequestPtr = std::unique_ptr<zm::http::http_request_data_helper, RequestReleaser>;

  // One pass; false when the action failed. May set done.
  bool Process(bool& done);
  bool pvt_SendRequest();
  std::optional<UpdateInfoError> pvt_OnRequestFinished(bool& done);
  std::optional<UpdateInfoError> pvt_MakeHttpFailure(const zm::Alert& error, const std::string& body);
  std::optional<UpdateInfoError> pvt_CheckAnswer(const std::string& body);
  std::optional<UpdateInfoError> pvt_AcceptAnswer(const std::string& body);
  std::optional<UpdateInfoError> pvt_CheckSpaceAndFolder();
  bool pvt_CleanWorkFolder(const zm::String& folder);
  void pvt_PostDynamicContentUrl(const zm::PatchInfo& answer);
  void pvt_ReportFileIoError();

  bool postDynamicContent_;
  bool dynamicContentPosted_ = false;
  std::vector<zm::String> serviceUrls_;
  std::int32_t requestMode_ = VERDICT_ASK;
  std::optional<zm::PatchInfo> previous_;
  zm::PatchInfo* info_;
  RequestPtr request_;
  std::uint32_t startTick_;
  std::unique_ptr<UpdateInfoError> pendingError_;
};
