#pragma once
// What becomes of the archives an update's unpacking stage hands to its
// unpack action: each is registered under the id the action gives it, an
// archive unpacked completely gets its marker (an empty file) so that a
// later run only measures it, and a corrupt one is sent back for download.
// A failure is reported on the page once, whichever pass found it.

#include <list>
#include <map>

#include "Base/Text/String.h"
#include "Content/PatchInfo.h"
#include "Update/Actions/Foundation/Alerts/UnpackAlerts.h"

class Action;
class ActionUnpack;

class UnpackStageOutcome {
 public:
  // part: the part being unpacked; title: its title on the page;
  // patchFolder: where the archives lie, named when the disk is full.
  UnpackStageOutcome(zm::String part, zm::String title, zm::String patchFolder);

  // Registers every archive with the action, in list order. False after
  // the failure is reported: the walk stopped at an archive that cannot be
  // opened.
  bool Register(ActionUnpack& action, const std::list<zm::PatchInfo::ArchivePtr>& archives);
  // Reads the alerts the action queued, up to the first failure; false
  // once one was read (ReportFailure tells it).
  bool ReadAlerts(Action& action);
  void ReportFailure();
  // After a failure: the volume files of every archive sent back for
  // download are deleted, so that the next run fetches them again.
  void DeleteSentBack(const std::list<zm::PatchInfo::ArchivePtr>& archives);

 private:
  void pvt_SendBack(const zm::PatchInfo::ArchivePtr& archive);
  void pvt_ReadError(const zm::Alert& alert);
  // False when the archive's marker could not be written.
  bool pvt_MarkUnpacked(const unpack_complete_alert& complete);

  zm::String part_;
  zm::String title_;
  zm::String patchFolder_;
  std::map<UnpackPackageId, zm::PatchInfo::ArchivePtr> packages_;
  // An archive was sent back during this stage.
  bool sentBack_ = false;
  // What the failure report says.
  bool diskFull_ = false;
  bool corrupt_ = false;
};
