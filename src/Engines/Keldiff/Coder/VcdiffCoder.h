#pragma once
// One VCDIFF encode or decode on the coder's stream interface: the caller
// supplies the input, the output, the source and the window notifications;
// the coder never touches a file itself.

#include <cstddef>
#include <cstdint>
#include <string>

namespace keldiff::detail {

struct VcdiffSettings {
  bool encode = true;
  std::uint32_t windowSize = 8388608;      // input window
  std::uint64_t sourceWindow = 67108864;   // source window
  std::uint32_t instructionBuffer = 32768;
  std::uint32_t duplicatesWindow = 262144;
  int flags = 0;    // the coder's flag bits
  int matcher = 0;  // the coder's string-matcher choice
  std::uint32_t softMatcher[7] = {};
  // Encode only; null writes no application header.
  const std::string* applicationHeader = nullptr;
};

class VcdiffChannel {
 public:
  virtual ~VcdiffChannel() = default;
  // The next input bytes (at most max); end once nothing follows. false: the
  // input failed.
  virtual bool Input(std::size_t max, const std::uint8_t** data, std::size_t* size, bool* end) = 0;
  virtual bool Output(const std::uint8_t* data, std::size_t size) = 0;
  // The whole source; present false when there is none. Asked before an
  // encode and once the delta's header is read in a decode. false: the
  // source failed.
  virtual bool Source(const std::uint8_t** data, std::uint64_t* size, bool* present) = 0;
  // The coder is about to use size bytes of the source from offset.
  virtual void SourceBlockTaken(std::uint64_t /*offset*/, std::uint64_t /*size*/) {}
  // Decode only, before each window, with the bytes of all windows already
  // handed out; false stops the decode.
  virtual bool WindowStart(std::uint64_t /*doneOutput*/) { return true; }
  // Decode only, asked while the coder waits for data; true stops it.
  virtual bool StopRequested() { return false; }
};

enum class VcdiffEnd { kDone, kCoder, kInput, kOutput, kSource };

struct VcdiffResult {
  VcdiffEnd end = VcdiffEnd::kDone;
  int code = 0;         // the coder's error for kCoder
  std::string message;  // the coder's text for kCoder
  std::uint64_t totalIn = 0;
  std::uint64_t totalOut = 0;
};

// Flag bits and the matcher choice the front ends set; the coder's own
// values, checked where its header is included.
constexpr int kFlagChecksum = 1 << 10;         // encode: write window checksums
constexpr int kFlagNoChecksumCheck = 1 << 11;  // decode: do not verify them
constexpr int kFlagNoCompress = 1 << 13;       // search the source only
constexpr int kSoftMatcher = 5;

// The coder's invalid-input error: corrupt delta, wrong source, stopped decode.
constexpr int kInvalidInput = -17712;
extern const char kStoppedText[];

VcdiffResult RunVcdiff(const VcdiffSettings& settings, VcdiffChannel& channel);

// The string-matcher for a compression level (0 to 9).
int MatcherForLevel(int level);

}  // namespace keldiff::detail
