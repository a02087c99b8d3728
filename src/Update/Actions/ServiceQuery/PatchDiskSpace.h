#pragma once
// Whether the volume of the update folder can take what is left to
// download of the patch information's archives.

#include <optional>

#include "Content/PatchInfo.h"
#include "Update/Actions/ServiceQuery/UpdateInfoError.h"

// The disk-full error (no retry) when the free space is known and short of
// the bytes still to fetch; the statistics mark the update interrupted.
std::optional<UpdateInfoError> CheckPatchDiskSpace(const zm::PatchInfo& info);
