/*
 * Moves one repaired download into the game folder and turns an exception from the move into a
 * logged false.
 */
#include "Update/Actions/Integrity/Repair/RepairPlacement.h"

#include "Base/Errors/Exception.h"
#include "Base/Log/Log.h"
#include "Update/Actions/Integrity/ListedFiles/IntegrityDownloads.h"

using zm::String;

bool RepairPlacement::Place(IntegrityFileRecord& record, bool reportChecked) {
  try {
    MoveDownloadIntoPlace(record);
  } catch (const zm::Exception& error) {
    zm::utils::WriteLog(zm::utils::LOG_ERROR, String::Format(L"%s: %s", error.What(), error.Message()));
    return false;
  }
  // Reached only after the move succeeded, so a failed file adds nothing to the count.
  validSize_.Add(record.size);
  if (reportChecked) ReportCheckedFile(record);
  record.state = IntegrityFileRecord::VALID;
  return true;
}
