#pragma once
// What a shell execution reports back, as the Windows shell's execute record
// does: a result code below 32 when the shell itself failed (2 file not
// found, 31 no association ...), 32 or more when it succeeded.

#include <cstdint>

namespace zm::platform {

struct ShellExecuteInfo {
  std::uint32_t hInstApp = 0;
};

}  // namespace zm::platform
