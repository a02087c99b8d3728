#pragma once
// The xdelta3 front end's options and commands, parsed from one argument
// vector with xdelta3's letters, ranges and messages.

#include <cstdint>
#include <string>
#include <vector>

namespace keldiff::detail {

enum class XDeltaCommand { kNone, kEncode, kDecode, kConfig };

struct XDeltaOptions {
  XDeltaCommand command = XDeltaCommand::kNone;
  int level = 3;
  std::uint32_t instructionBuffer = 32768;  // -I
  std::uint32_t windowSize = 8388608;       // -W
  std::uint64_t sourceWindow = 67108864;    // -B
  std::uint32_t duplicatesWindow = 262144;  // -P
  bool checksum = true;                     // -n clears
  bool applicationHeader = true;            // -A alone clears
  const char* applicationHeaderText = nullptr;
  int secondary = 0;         // the coder's secondary-compressor flag
  bool noCompress = false;   // -N
  bool softMatcher = false;  // -C
  std::uint32_t softMatcherValues[7] = {};
  bool quiet = false;
  bool force = false;
  bool toStdout = false;  // -c
  bool noOutput = false;  // -J
  int verbose = 0;
  const char* source = nullptr;  // the -s name
  std::vector<const char*> files;
};

// Parses args (args[0] is the program name). false ends the call with
// *status (help, version, a bad option or value); the messages are printed.
bool ParseXDeltaOptions(const std::vector<const char*>& args, XDeltaOptions& options, int* status);

}  // namespace keldiff::detail
