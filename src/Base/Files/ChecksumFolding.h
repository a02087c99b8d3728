#pragma once
// CRC-32 by carry-less folding of 512 or 256 bits at a time, for the
// processors that multiply carry-less on vector registers that wide. Only
// Checksum.cpp calls these, after asking whether the processor can.

#include <cstddef>
#include <cstdint>

namespace zm::utils {

// The least input the folding takes: the bytes of its first loads.
inline constexpr std::size_t kCrc32FoldMinimum = 256;

#if defined(__x86_64__)
// AVX-512 (F, VL) with VPCLMULQDQ.
bool HaveCrc32Fold512();
// AVX2 with VPCLMULQDQ; no AVX-512 instruction.
bool HaveCrc32Fold256();

// zlib's crc32(crc, data, size) for size >= kCrc32FoldMinimum.
std::uint32_t Crc32Fold512(std::uint32_t crc, const unsigned char* data, std::size_t size);
std::uint32_t Crc32Fold256(std::uint32_t crc, const unsigned char* data, std::size_t size);
#endif

}  // namespace zm::utils
