#pragma once
// The DeltaMAX engine's library ("DeltaMAX.dll"): its four functions and
// the two option records they fill and read. The records are ours (the
// closed library's own layout is not available); each starts with its size
// and version so a library can refuse a record it does not know.

#include <cstdint>

extern "C" {

// Both callbacks answer false to stop the call.
using DeltaMaxProgressCallback = bool (*)(double percent, void* context);
using DeltaMaxMessageCallback = bool (*)(int code, void* context);

struct DeltaMaxDecodeOptions {
  std::uint32_t structSize;
  std::uint32_t version;
  DeltaMaxProgressCallback progress;
  DeltaMaxMessageCallback message;
  void* context;
  std::uint8_t reserved[64];
};

struct DeltaMaxEncodeOptions {
  std::uint32_t structSize;
  std::uint32_t version;
  DeltaMaxProgressCallback progress;
  DeltaMaxMessageCallback message;
  void* context;
  std::uint32_t windowSize;    // bytes of the target per window
  std::uint64_t sourceWindow;  // bytes of the source visible to a window
  std::uint8_t reserved[64];
};

using DeltaMaxInitDecodeOptions = int (*)(DeltaMaxDecodeOptions* options);
using DeltaMaxInitEncodeOptions = int (*)(DeltaMaxEncodeOptions* options);
using DeltaMaxDecode = int (*)(const wchar_t* source, const wchar_t* target, const wchar_t* diff,
                               DeltaMaxDecodeOptions* options);
using DeltaMaxEncode = int (*)(const wchar_t* source, const wchar_t* target, const wchar_t* diff,
                               DeltaMaxEncodeOptions* options);
}

namespace keldiff {

constexpr std::uint32_t kDeltaMaxRecordVersion = 1;

// Message codes the library passes to the message callback.
enum DeltaMaxMessage {
  kDeltaMaxEncodeAllStart = 0,
  kDeltaMaxEncodePassStart = 1,
  kDeltaMaxEncodeOpeningFiles = 2,
  kDeltaMaxEncodeAllocatingMemory = 3,
  kDeltaMaxEncodeWritingDiffHeader = 4,
  kDeltaMaxEncodeDifferencing = 9,
  kDeltaMaxEncodeDiffFileCreated = 11,
  kDeltaMaxEncodeDeallocatingMemory = 12,
  kDeltaMaxEncodePassDone = 13,
  kDeltaMaxEncodeDone = 14,
  kDeltaMaxDecodePreparing = 15,
  kDeltaMaxDecodeOpeningFiles = 16,
  kDeltaMaxDecodeReadingHeader = 17,
  kDeltaMaxDecodeAllocatingMemory = 19,
  kDeltaMaxDecodeDecoding = 21,
  kDeltaMaxDecodeTargetCreated = 22,
  kDeltaMaxDecodeDeallocatingMemory = 23,
  kDeltaMaxDecodeDone = 24,
};

}  // namespace keldiff
