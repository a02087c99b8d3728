#pragma once
// Running Adler-32 and CRC-32 with exactly zlib's values, computed by the
// fastest exact implementation at hand: a check of the game folder must be
// bound by the disk, not by the sum.

#include <cstddef>
#include <cstdint>

namespace zm::utils {

inline constexpr std::uint32_t kAdler32Initial = 1;
inline constexpr std::uint32_t kCrc32Initial = 0;

std::uint32_t Adler32(std::uint32_t adler, const void* data, std::size_t size);
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size);

}  // namespace zm::utils
