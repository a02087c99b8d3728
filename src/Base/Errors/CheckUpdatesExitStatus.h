#pragma once
// The log text of a check-only launcher's exit word: what its check found.

#include <cstdint>

#include "Base/Text/String.h"

// "Exit status: <name>." then " Code: 0x<8 hex digits>"; the name of the
// operation result rounded down to a hundred, at most 400: "up to date",
// "updates exist", "check interrupted", "check failed", else "undefined".
zm::String FormatCheckUpdatesExitStatus(std::uint32_t code);

// The result the host judges by: bits 12-23 rounded down to a hundred, at
// most 400. The word is not checked for validity first.
std::uint32_t CheckUpdatesResult(std::uint32_t code);
