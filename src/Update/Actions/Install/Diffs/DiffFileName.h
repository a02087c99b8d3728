#pragma once
// The name of a binary diff in a patch folder:
// "<target name>.<target extension>.<hex checksum>.<diff extension>". The
// checksum is the Adler-32 of the file the diff produces; the target is the
// game file of the same relative folder named "<target name>.<target
// extension>".

#include <cstdint>

#include "Base/Text/String.h"

struct DiffFileName {
  zm::String extension;  // with its dot: ".xdiff"
  zm::String target;     // "<target name>.<target extension>"
  std::uint32_t checksum = 0;
};

// False for a malformed name: no diff extension, no checksum field, a
// checksum that is not up to 8 hexadecimal digits, or no target extension.
// An empty checksum reads as 0 (which never matches).
bool ParseDiffFileName(const zm::String& name, DiffFileName& out);
