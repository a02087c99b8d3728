#pragma once
// The result codes every operation of the diff library returns, and their
// texts.

#include "Base/Text/String.h"

namespace keldiff {

enum ResultCode {
  kResultFullCopy = -1,
  kResultSuccess = 0,
  kResultCanceled = 1,
  kResultIoError = 100,
  kResultSomeFileOpen = 100,         // + error number
  kResultSourceOpen = 200,           // + error number
  kResultDestinationOpen = 300,      // + error number
  kResultDiffOpen = 400,             // + error number
  kResultBadCommandLine = 500,
  kResultOutOfMemory = 502,
  kResultInputEnded = 503,
  kResultBadMagic = 504,
  kResultUnimplemented = 505,
  kResultCorrupt = 506,
  kResultInternalError = 507,
  kResultBlocked = 508,
  kResultUnknownMethod = 509,
  kResultDeltaMaxMissing = 510,
  kResultRsyncMissing = 511,
  kResultDiskFull = 512,
};

// An open failure of one of the files: base + the error number (two digits).
inline int OpenFailure(int base, int error) { return base + error % 100; }

// The text of a code; 101 to 499 quote the paths of the call they came from
// and end with a line feed.
zm::String ResultText(int code, const zm::String& source, const zm::String& target, const zm::String& diff);

}  // namespace keldiff
