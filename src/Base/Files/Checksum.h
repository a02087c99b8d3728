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

// The ways CRC-32 is computed, fastest first; Crc32 takes the first one
// the processor has. Named so that tests and benchmarks can run each.
enum class Crc32Path {
  Fold512,     // carry-less folding on 512-bit registers (AVX-512, VPCLMULQDQ)
  Fold256,     // carry-less folding on 256-bit registers (AVX2, VPCLMULQDQ)
  Libdeflate,  // libdeflate's own, on any processor
};
inline constexpr Crc32Path kCrc32Paths[] = {Crc32Path::Fold512, Crc32Path::Fold256, Crc32Path::Libdeflate};

const char* Crc32PathName(Crc32Path path);
bool HaveCrc32Path(Crc32Path path);
// The one Crc32 takes.
Crc32Path Crc32PathInUse();
// Makes Crc32 take path from now on, in every thread: a benchmark measures
// a slower path on a faster processor so. False, and nothing changes, when
// the processor lacks it.
bool UseCrc32Path(Crc32Path path);
// Crc32 along path; a path the processor lacks gives way to libdeflate's.
std::uint32_t Crc32Along(Crc32Path path, std::uint32_t crc, const void* data, std::size_t size);

}  // namespace zm::utils
