#pragma once
// The update-information stage of one part: asks the update service which
// patch files exist (trying the configured service URLs in turn, one request
// per step), checks and accepts the answer, keeps it as "update.xml" in the
// part's work folder, makes sure the disk and the work folder can take the
// download, and notes which patch files already lie on disk or are already
// unpacked. An earlier "update.xml" that is still relevant spares the
// request. Everything it learns lands in the activity's patch information.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/Text/String.h"
#include "Content/PatchInfo.h"
#include "Update/Actions/Foundation/Action.h"
#include "Update/Actions/ServiceQuery/UpdateInfoError.h"

namespace zm::http {
class http_request_data_helper;
}

class ActionGetUpdateInfo : public Action {
 public:
  // What an earlier "update.xml" of a part means for this request.
  enum LocalVerdict : std::int32_t {
    // Not usable as it is: ask the service.
    VERDICT_ASK = 0,
    // Relevant and fully unpacked: use it, ask only for the dynamic content.
    VERDICT_USE_LOCAL = 1,
    // Irrelevant: empty the part's work folder, then ask.
    VERDICT_CLEAN = 2,
    // Ask, then compare the new answer with it.
    VERDICT_COMPARE = 3,
  };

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

  // The base URL followed by the request's query.
  static zm::String BuildRequestUrl(const zm::String& base);
  // The patch information of an acceptable answer; none otherwise, after one
  // error line in the log. Never throws for a bad answer.
  static std::optional<zm::PatchInfo> parseUpdateInfo(const zm::String& text, bool expandVersions);
  // "unknown" for any text that begins with "0.unknown" (any case).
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
  std::optional<UpdateInfoError> pvt_PrepareWorkFolder();
  LocalVerdict pvt_CheckLocalUpdateXml(const zm::String& part);
  std::optional<UpdateInfoError> pvt_SaveUpdateXml(const std::string& body);
  bool pvt_CleanWorkFolder(const zm::String& folder);
  void pvt_KeepAndLogPatchFiles();
  void pvt_PostDynamicContentUrl(const zm::PatchInfo& answer);
  void pvt_ReportServiceError(const UpdateInfoError& error);
  void pvt_ReportError(const zm::String& title, const zm::String& message);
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
