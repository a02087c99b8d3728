#pragma once
// The launch counter lives in the current user's registry, beside the
// configuration file: "Software\Velmora\sorvo\Launcher\" "launch_count".

#include <cstdint>

namespace zm::utils {

constexpr std::uint32_t kMaxLaunchCount = 10000;

// The stored count, capped at 10000; false when there is none.
bool ReadLaunchCount(std::int32_t& count);
// Failures are ignored: the counter is a nicety.
void WriteLaunchCount(std::int32_t count);

}  // namespace zm::utils
