#pragma once
// Which engine a method name or an encode candidate stands for.

#include <memory>

#include "Engines/Keldiff/BaseWrapper.h"

namespace keldiff {

// "bdiff", "rdiff", "rdiff512", "rdiff8192", "xdiff" or "xdiff512"; null
// for any other name (compared exactly, case included).
std::unique_ptr<BaseWrapper> CreateEngine(const zm::String& methodName, const zm::String& libraryFolder);

// Encode candidate 0 is the rsync method "rdiff", 1 the xdelta3 method
// "xdiff"; null for any other index.
std::unique_ptr<BaseWrapper> CreateEngineByIndex(const zm::String& libraryFolder, int index);

}  // namespace keldiff
