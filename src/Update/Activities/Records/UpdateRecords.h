#pragma once
// What an update records of its progress: the configuration and the
// application-type file saved, a failed save reported on the page, the
// progress restored after a failure, and the answers and versions written
// into the configuration.

#include "Base/Text/String.h"
#include "Content/PatchInfo.h"

namespace update_records {

// The common path after a failed action or save: the statistics hear of
// the error and the progress goes back to the active type's. True when
// anything was restored.
bool RestoreAfterFailure();

// Each false after the failure is logged and reported.
bool SyncAppTypeFile();
bool SaveConfiguration();
bool SaveAppTypeFile();

// The update service's answer marks every part's completion and makes its
// target the current part; a retry record of that part is dropped (and
// the shutdown timer told so).
void ApplyAnswer(zm::PatchInfo& info);
// The part has reached the version; a requested integrity check of it is
// marked started.
void RecordPartVersion(const zm::String& part, const zm::String& version);

}  // namespace update_records
