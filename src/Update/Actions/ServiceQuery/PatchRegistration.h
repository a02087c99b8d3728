#pragma once
// Registers accepted patch information before its download: which patch
// files already lie on disk (kept from the update-folder cleanup), what the
// statistics learn of the update, and which archives are already unpacked.

#include "Content/PatchInfo.h"

// True when nothing is left to fetch: no archives, a preload, or every
// archive already unpacked (its unpack marker exists).
bool RegisterPatchInfo(zm::PatchInfo& info);
