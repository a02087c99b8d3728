#pragma once
// The version block our programs carry (in place of a version resource): a
// section ".zm_version" holding "ZMVI", four 16-bit little-endian numbers and
// a NUL-terminated UTF-8 comment. The build adds it to every program.

#include <cstdint>
#include <string>

namespace zm::utils {

struct VersionInfo {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t patch = 0;
  std::uint16_t build = 0;
  std::string comment;
};

// False when the file is no ELF file or has no version block.
bool ReadVersionInfo(const std::string& path, VersionInfo& info);

}  // namespace zm::utils
