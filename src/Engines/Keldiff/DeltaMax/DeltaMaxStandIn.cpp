// A stand-in for the closed DeltaMAX library, for tests: the same four
// functions and callbacks over a container of our own ("DMXS", a version
// byte, then VCDIFF made by the xdelta3 coder). Files made by the real
// library are refused as a wrong magic number.
//
// Returns 0 on success, -2 when a callback answers false, 113 + the error
// number when a file fails, 206 when the coder cannot be set up and 300 for
// a wrong magic number or corrupt data.

#include <errno.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

#include "Engines/Keldiff/DeltaMax/DeltaMaxApi.h"
#include "Engines/Keldiff/Coder/ByteFiles.h"
#include "Engines/Keldiff/Coder/VcdiffCoder.h"
#include "Platform/Files/FileDescriptor.h"
#include "Platform/Text/Utf8.h"

namespace {

using keldiff::detail::InputBytes;

constexpr char kMagic[4] = {'D', 'M', 'X', 'S'};
constexpr std::uint8_t kFormatVersion = 1;
// Five bytes: the magic and the version. The VCDIFF data follow directly.
constexpr std::size_t kHeaderSize = sizeof(kMagic) + 1;

constexpr int kStoppedByCallback = -2;
constexpr int kCoderSetup = 206;
constexpr int kBadData = 300;

// Error numbers are kept below 93 so every file failure stays a file failure.
int FileFailure(int error) { return 113 + std::min(error, 92); }

// A null path becomes an empty one, because wcslen needs a real string.
std::string PathOf(const wchar_t* path) {
  if (!path) return std::string();
  return zm::unicode::EncodeUtf8(path, std::wcslen(path));
}

// Remembers a refusal: once a callback answers false, stopped stays set, no callback is called
// again and each later Message or Progress returns false. A null callback counts as consent. It is
// a template because the two option records are separate types that share these field names.
template <typename Options>
struct Callbacks {
  Options* options;
  bool stopped = false;

  bool Message(int code) {
    if (stopped || !options->message || options->message(code, options->context)) return !stopped;
    stopped = true;
    return false;
  }
  bool Progress(double percent) {
    if (stopped || !options->progress || options->progress(percent, options->context)) return !stopped;
    stopped = true;
    return false;
  }
};

// Connects the coder to the open files. The input is the target in an encode and the delta in a
// decode; the output is the other one. A VcdiffResult tells only which side failed, so the error
// number is kept here for Finish.
template <typename Options>
class Channel : public keldiff::detail::VcdiffChannel {
 public:
  Channel(Callbacks<Options>& callbacks, InputBytes& input, InputBytes& source, int output, bool encode)
      : callbacks_(callbacks), input_(input), source_(source), output_(output), encode_(encode) {}

  bool Input(std::size_t max, const std::uint8_t** data, std::size_t* size, bool* end) override {
    // Encode progress is reported here, as WindowStart is asked in decodes only. It covers the
    // pieces before this one: a 40 MiB target read in full 16 MiB pieces gives 0, 40, then 80. A
    // refusal is only noted in stopped, which Finish turns into -2. An empty target is skipped, as
    // it would divide by zero.
    if (encode_ && inputTotal_ > 0) {
      callbacks_.Progress(100.0 * static_cast<double>(inputDone_) / static_cast<double>(inputTotal_));
    }
    if (!input_.Next(max, data, size, end)) {
      error_ = input_.error();
      return false;
    }
    inputDone_ += *size;
    return true;
  }
  bool Output(const std::uint8_t* data, std::size_t size) override {
    if (keldiff::detail::WriteAll(output_, data, size)) return true;
    // Read at once, before another call can change errno.
    error_ = errno;
    return false;
  }
  // A source is present even when its file is empty: one that cannot be opened ends the call
  // before a channel exists.
  bool Source(const std::uint8_t** data, std::uint64_t* size, bool* present) override {
    *present = true;
    if (source_.Rest(data, size)) return true;
    error_ = source_.error();
    return false;
  }
  // The percentage is the share of delta bytes handed to the coder, not of the output produced, so
  // the argument is not used.
  bool WindowStart(std::uint64_t) override {
    return inputTotal_ == 0 ||
           callbacks_.Progress(100.0 * static_cast<double>(inputDone_) / static_cast<double>(inputTotal_));
  }
  // Calls no callback; it only repeats a refusal already given.
  bool StopRequested() override { return callbacks_.stopped; }

  void SetInputTotal(std::uint64_t total) { inputTotal_ = total; }
  int error() const { return error_; }

 private:
  Callbacks<Options>& callbacks_;
  InputBytes& input_;
  InputBytes& source_;
  int output_;
  bool encode_;
  std::uint64_t inputDone_ = 0;
  std::uint64_t inputTotal_ = 0;
  int error_ = 0;
};

// The stop is tested first because a stopped decode comes back as invalid input and would
// otherwise be taken for bad data, and a stopped encode may come back as done. Input, output and
// source failures share the default branch: a full disk, error 28, becomes 113 + 28 = 141.
template <typename Options>
int Finish(const keldiff::detail::VcdiffResult& result, const Channel<Options>& channel,
           const Callbacks<Options>& callbacks) {
  if (callbacks.stopped) return kStoppedByCallback;
  switch (result.end) {
    case keldiff::detail::VcdiffEnd::kDone:
      return 0;
    case keldiff::detail::VcdiffEnd::kCoder:
      return result.code == keldiff::detail::kInvalidInput ? kBadData : kCoderSetup;
    default:
      return FileFailure(channel.error());
  }
}

}  // namespace

// Leaves a record that DeltaMAXDecode accepts as it is: size and version pass its check, and the
// null callbacks never stop it. It clears the whole record, so callers set their callbacks
// afterwards.
extern "C" __attribute__((visibility("default"))) int DeltaMAXInitDecodeOptions(DeltaMaxDecodeOptions* options) {
  if (!options) return kCoderSetup;
  std::memset(options, 0, sizeof(*options));
  options->structSize = sizeof(*options);
  options->version = keldiff::kDeltaMaxRecordVersion;
  return 0;
}

extern "C" __attribute__((visibility("default"))) int DeltaMAXInitEncodeOptions(DeltaMaxEncodeOptions* options) {
  if (!options) return kCoderSetup;
  std::memset(options, 0, sizeof(*options));
  options->structSize = sizeof(*options);
  options->version = keldiff::kDeltaMaxRecordVersion;
  // Starting values, 16 MiB and 64 MiB; the caller may change them before the encode, which reads
  // both from the record.
  options->windowSize = 16u << 20;
  options->sourceWindow = 64u << 20;
  return 0;
}

extern "C" __attribute__((visibility("default"))) int DeltaMAXEncode(const wchar_t* source, const wchar_t* target,
                                                                     const wchar_t* diff,
                                                                     DeltaMaxEncodeOptions* options) {
  // A record of another size or version is refused before a callback runs or a file is opened.
  if (!options || options->structSize != sizeof(*options) || options->version != keldiff::kDeltaMaxRecordVersion) {
    return kCoderSetup;
  }
  Callbacks<DeltaMaxEncodeOptions> callbacks{options};
  using namespace keldiff;
  if (!callbacks.Message(kDeltaMaxEncodeAllStart) || !callbacks.Message(kDeltaMaxEncodePassStart) ||
      !callbacks.Message(kDeltaMaxEncodeOpeningFiles)) {
    return kStoppedByCallback;
  }
  InputBytes sourceFile;
  if (!sourceFile.Open(PathOf(source))) return FileFailure(sourceFile.error());
  InputBytes targetFile;
  if (!targetFile.Open(PathOf(target))) return FileFailure(targetFile.error());
  // Opened after both inputs, so a missing source or target leaves an existing diff untouched.
  zm::platform::FileDescriptor diffFile(detail::OpenForWriting(PathOf(diff), false));
  if (!diffFile.valid()) return FileFailure(errno);

  if (!callbacks.Message(kDeltaMaxEncodeAllocatingMemory) || !callbacks.Message(kDeltaMaxEncodeWritingDiffHeader)) {
    return kStoppedByCallback;
  }
  std::uint8_t header[kHeaderSize];
  std::memcpy(header, kMagic, sizeof(kMagic));
  header[sizeof(kMagic)] = kFormatVersion;
  // Goes out before RunVcdiff, whose output follows through the same descriptor.
  if (!detail::WriteAll(diffFile.get(), header, sizeof(header))) return FileFailure(errno);

  if (!callbacks.Message(kDeltaMaxEncodeDifferencing)) return kStoppedByCallback;
  detail::VcdiffSettings settings;
  settings.encode = true;
  settings.windowSize = options->windowSize;
  settings.sourceWindow = options->sourceWindow;
  // Window checksums let a decode notice a wrong source. Repeats within the target itself are not
  // searched for, and level 0 selects the fastest matcher.
  settings.flags = detail::kFlagChecksum | detail::kFlagNoCompress;
  settings.matcher = detail::MatcherForLevel(0);
  Channel<DeltaMaxEncodeOptions> channel(callbacks, targetFile, sourceFile, diffFile.get(), true);
  channel.SetInputTotal(targetFile.FileSize());
  const int result = Finish(detail::RunVcdiff(settings, channel), channel, callbacks);
  if (result != 0) return result;
  // Closed by hand because a write error may surface only at the close, and the result must report
  // it.
  if (!diffFile.Close()) return FileFailure(errno);
  // The answer is not tested here, but a refusal makes the next Message return false, so the call
  // still ends with -2 although the diff is complete.
  callbacks.Progress(100.0);
  if (!callbacks.Message(kDeltaMaxEncodeDiffFileCreated) || !callbacks.Message(kDeltaMaxEncodeDeallocatingMemory) ||
      !callbacks.Message(kDeltaMaxEncodePassDone) || !callbacks.Message(kDeltaMaxEncodeDone)) {
    return kStoppedByCallback;
  }
  return 0;
}

extern "C" __attribute__((visibility("default"))) int DeltaMAXDecode(const wchar_t* source, const wchar_t* target,
                                                                     const wchar_t* diff,
                                                                     DeltaMaxDecodeOptions* options) {
  if (!options || options->structSize != sizeof(*options) || options->version != keldiff::kDeltaMaxRecordVersion) {
    return kCoderSetup;
  }
  Callbacks<DeltaMaxDecodeOptions> callbacks{options};
  using namespace keldiff;
  if (!callbacks.Message(kDeltaMaxDecodePreparing) || !callbacks.Message(kDeltaMaxDecodeOpeningFiles)) {
    return kStoppedByCallback;
  }
  InputBytes sourceFile;
  if (!sourceFile.Open(PathOf(source))) return FileFailure(sourceFile.error());
  InputBytes diffFile;
  if (!diffFile.Open(PathOf(diff))) return FileFailure(diffFile.error());

  if (!callbacks.Message(kDeltaMaxDecodeReadingHeader)) return kStoppedByCallback;
  const std::uint8_t* header = nullptr;
  std::size_t headerSize = 0;
  bool end = false;
  // This read moves the file on by the header, so the channel's first Input starts at the VCDIFF
  // data.
  if (!diffFile.Next(kHeaderSize, &header, &headerSize, &end)) return FileFailure(diffFile.error());
  // The length is tested first, so a file shorter than five bytes is bad data and its missing
  // bytes are never compared.
  if (headerSize != kHeaderSize || std::memcmp(header, kMagic, sizeof(kMagic)) != 0 ||
      header[sizeof(kMagic)] != kFormatVersion) {
    return kBadData;
  }

  // Opened only after the header has passed, so a foreign diff leaves an existing target
  // untouched.
  zm::platform::FileDescriptor targetFile(detail::OpenForWriting(PathOf(target), false));
  if (!targetFile.valid()) return FileFailure(errno);
  if (!callbacks.Message(kDeltaMaxDecodeAllocatingMemory) || !callbacks.Message(kDeltaMaxDecodeDecoding)) {
    return kStoppedByCallback;
  }
  detail::VcdiffSettings settings;
  // The flags stay 0, so window checksums are verified and a mismatch ends as 300.
  settings.encode = false;
  settings.sourceWindow = 1ull << 31;  // any window an encode may have used
  // The reverse of the encode: the delta is the input and the target the output.
  Channel<DeltaMaxDecodeOptions> channel(callbacks, diffFile, sourceFile, targetFile.get(), false);
  channel.SetInputTotal(diffFile.FileSize());
  const int result = Finish(detail::RunVcdiff(settings, channel), channel, callbacks);
  if (result != 0) return result;
  if (!targetFile.Close()) return FileFailure(errno);
  callbacks.Progress(100.0);
  // As in the encode, a refusal at this point returns -2 although the target is already complete.
  if (!callbacks.Message(kDeltaMaxDecodeTargetCreated) || !callbacks.Message(kDeltaMaxDecodeDeallocatingMemory) ||
      !callbacks.Message(kDeltaMaxDecodeDone)) {
    return kStoppedByCallback;
  }
  return 0;
}
