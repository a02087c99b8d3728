/*
 * Renders a result code as a text. Codes between 101 and 499 pack two facts, the hundreds telling
 * which file failed to open and the last two digits the system's error number; the rest are looked
 * up one by one.
 */
#include "Engines/Keldiff/ResultCodes.h"

#include "Platform/Errors/SystemError.h"

namespace keldiff {

namespace {

// Code 302 with the target's path gives the destination lead, the path, and the system's text for
// error 2. A null path leaves out the path and its closing bracket, so the lead must suit that.
zm::String OpenFailureText(const wchar_t* lead, const zm::String* path, int code) {
  zm::String text(lead);
  if (path) text += *path + L" ) : ";
  text += zm::String(zm::platform::ErrnoText(code % 100).c_str());
  text += L'\n';
  return text;
}

}  // namespace

zm::String ResultText(int code, const zm::String& source, const zm::String& target, const zm::String& diff) {
  // 100 itself is excluded because it is the plain IO error; 200, 300 and 400 belong to their
  // ranges.
  if (code > 100 && code < 200) return OpenFailureText(L"Error opening some file: ", nullptr, code);
  if (code >= 200 && code < 300) return OpenFailureText(L"Error opening source file ( ", &source, code);
  if (code >= 300 && code < 400) return OpenFailureText(L"Error opening destination file ( ", &target, code);
  if (code >= 400 && code < 500) return OpenFailureText(L"Error opening diff file ( ", &diff, code);
  switch (code) {
    case kResultFullCopy: return L"Diff file created was too large, full file copy was performed";
    case kResultSuccess: return L"Completed successfully";
    case kResultCanceled: return L"The encode or decode operation was canceled";
    case kResultIoError: return L"IO error";
    case kResultBadCommandLine: return L"bad command line syntax";
    case kResultOutOfMemory: return L"out of memory";
    case kResultInputEnded: return L"unexpected end of input";
    case kResultBadMagic: return L"bad magic number at start of stream";
    case kResultUnimplemented: return L"unimplemented case";
    case kResultCorrupt: return L"stream corrupt";
    case kResultInternalError: return L"library internal error";
    case kResultBlocked: return L"blocked waiting for input or output buffers";
    case kResultUnknownMethod: return L"Unknown diff method, or diff file not found";
    case kResultDeltaMaxMissing: return L"DeltaMAX.dll wasn't loaded correctly, it's probably missing";
    case kResultRsyncMissing: return L"librsync.dll wasn't loaded correctly, it's probably missing";
    case kResultDiskFull: return L"Not enough space left on a device";
    // 501 ends here: the rsync library returns it for a block or strong length that is not
    // positive.
    default: return L"unexplained problem";
  }
}

}  // namespace keldiff
