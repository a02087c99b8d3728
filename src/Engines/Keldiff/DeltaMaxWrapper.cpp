/*
 * Loads the engine library, passes decodes and encodes to it and maps its return numbers to this
 * program's result codes. The constructor either finds all four functions and prepares both option
 * records, or drops everything; Decode and Encode do not check this, so IsLoaded must be true
 * before either is called. During a call the library reports through two static callbacks, which
 * record progress, print lines and let it continue.
 */
#include "Engines/Keldiff/DeltaMaxWrapper.h"

#include <sstream>

#include "Engines/Keldiff/ConsoleLine.h"
#include "Engines/Keldiff/ResultCodes.h"
#include "Platform/Time/Clock.h"

namespace keldiff {

namespace {

constexpr int kStoppedByCallback = -2;
// The largest 32-bit value marks a failed decode in place of a duration.
constexpr std::uint32_t kFailedElapsed = 4294967295u;

// Indexed by message code, so the order is fixed. It also holds texts for codes that
// DeltaMaxMessage does not name, such as 5 to 8.
const wchar_t* const kMessageTexts[] = {
    L"DELTAMAX_MSG_ENCODE_ALL_START",
    L"DELTAMAX_MSG_ENCODE_PASS_START",
    L"DELTAMAX_MSG_ENCODE_OPENING_FILES",
    L"DELTAMAX_MSG_ENCODE_ALLOCATING_MEMORY",
    L"DELTAMAX_MSG_ENCODE_WRITING_DIFF_HEADER",
    L"DELTAMAX_MSG_ENCODE_ENCODING_EMPTY_TARGET_FILE",
    L"DELTAMAX_MSG_ENCODE_ENCODING_WHOLE_TARGET_FILE",
    L"DELTAMAX_MSG_ENCODE_PRELOADING_SOURCE_FILE",
    L"DELTAMAX_MSG_ENCODE_BUILDING_HASH_TABLE",
    L"DELTAMAX_MSG_ENCODE_DIFFERENCING",
    L"DELTAMAX_MSG_ENCODE_WRITING_DATA",
    L"DELTAMAX_MSG_ENCODE_DIFF_FILE_CREATED",
    L"DELTAMAX_MSG_ENCODE_DEALLOCATING_MEMORY",
    L"DELTAMAX_MSG_ENCODE_PASS_DONE",
    L"Done.",
    L"Preparing to decode.",
    L"Opening files.",
    L"Reading diff header.",
    L"Pre-sizing target file.",
    L"Allocating memory.",
    L"Pre-loading source file.",
    L"Decoding.",
    L"Target file created.",
    L"Deallocating memory.",
    L"Done.",
};

}  // namespace

const wchar_t DeltaMaxWrapper::kLibraryName[] = L"DeltaMAX.dll";

DeltaMaxWrapper::DeltaMaxWrapper(const zm::String& libraryFolder) {
  // The name is appended as is, so the folder must be empty or end with a separator.
  if (library_.Load(libraryFolder + kLibraryName)) {
    initDecodeOptions_ =
        reinterpret_cast<::DeltaMaxInitDecodeOptions>(library_.Function("DeltaMAXInitDecodeOptions"));
    initEncodeOptions_ =
        reinterpret_cast<::DeltaMaxInitEncodeOptions>(library_.Function("DeltaMAXInitEncodeOptions"));
    decode_ = reinterpret_cast<::DeltaMaxDecode>(library_.Function("DeltaMAXDecode"));
    encode_ = reinterpret_cast<::DeltaMaxEncode>(library_.Function("DeltaMAXEncode"));
    loaded_ = initDecodeOptions_ && initEncodeOptions_ && decode_ && encode_;
  }
  if (!loaded_) {
    WriteConsoleLine(L"DeltaMax is not loaded");
    // Cleared along with the unload, since the addresses would point into a library that is gone.
    initDecodeOptions_ = nullptr;
    initEncodeOptions_ = nullptr;
    decode_ = nullptr;
    encode_ = nullptr;
    library_.Unload();
    return;
  }
  // Must precede the assignments below: the library's init functions fill the records and may
  // clear callbacks set earlier.
  initDecodeOptions_(&decodeOptions_);
  initEncodeOptions_(&encodeOptions_);
  decodeOptions_.progress = &DeltaMaxWrapper::OnProgress;
  decodeOptions_.message = &DeltaMaxWrapper::OnMessage;
  decodeOptions_.context = this;
  encodeOptions_.progress = &DeltaMaxWrapper::OnProgress;
  encodeOptions_.message = &DeltaMaxWrapper::OnMessage;
  encodeOptions_.context = this;
}

int DeltaMaxWrapper::GetLoadError() const { return kResultDeltaMaxMissing; }

int DeltaMaxWrapper::Decode(const zm::String& source, const zm::String& target, const zm::String& diff) {
  const std::uint32_t start = zm::platform::TickCount();
  const int result = decode_(source.c_str(), target.c_str(), diff.c_str(), &decodeOptions_);
  SetElapsedMs(result == 0 ? zm::platform::TickCount() - start : kFailedElapsed);
  if (result == 0) SetOutputFile(target);
  return MapResult(result);
}

int DeltaMaxWrapper::Encode(const zm::String& source, const zm::String& target, const zm::String& diff) {
  int result = encode_(source.c_str(), target.c_str(), diff.c_str(), &encodeOptions_);
  if (result == 0) SetDiffFile(diff);
  // A cancellation outranks whatever the library returned, even success, because OnProgress and
  // OnMessage never stop the call themselves.
  if (IsCancelled()) result = kStoppedByCallback;
  return MapResult(result);
}

// Tested from the highest range down: 300 and up is bad magic, 206 to 299 memory, 113 to 205 a
// file error, so 141 becomes kResultIoError. Other codes, 0 included, pass through unchanged.
int DeltaMaxWrapper::MapResult(int code) const {
  if (code == kStoppedByCallback) return kResultCanceled;
  if (code >= 300) return kResultBadMagic;
  if (code >= 206) return kResultOutOfMemory;
  if (code >= 113) return kResultIoError;
  return code;
}

bool DeltaMaxWrapper::OnProgress(double percent, void*) {
  // A value outside int (or not a number) cannot be truncated to one.
  const int whole = percent > -2147483648.0 && percent < 2147483648.0 ? static_cast<int>(percent) : 0;
  SetDeltaMaxProgress(whole);
  // Tests the truncated value but prints the original: 40.7 passes as 40 and shows 40.7. Several
  // calls between 40 and 41 each print a line, and a value replaced by 0 prints too.
  if (whole % 20 == 0) {
    std::wostringstream line;
    line << L"Progress: " << percent << L" %";
    WriteConsoleLine(line.str());
  }
  return true;
}

bool DeltaMaxWrapper::OnMessage(int code, void*) {
  WriteConsoleLine(zm::String(L"--Message: ") + MessageText(code));
  return true;
}

const wchar_t* DeltaMaxWrapper::MessageText(int code) {
  constexpr int count = static_cast<int>(sizeof(kMessageTexts) / sizeof(kMessageTexts[0]));
  return code >= 0 && code < count ? kMessageTexts[code] : L"";
}

}  // namespace keldiff
