#include "Base/Files/ChecksumFolding.h"

#if defined(__x86_64__)
#include <immintrin.h>
#include <libdeflate.h>

namespace zm::utils {
namespace {

#define ZM_FOLD_TAIL_TARGET __attribute__((target("pclmul,sse4.1")))
#define ZM_FOLD512_TARGET __attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1")))
// VEX-encoded only: the processors this path is for have no AVX-512.
#define ZM_FOLD256_TARGET __attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1")))

// Carry-less folding of the reflected CRC-32 (polynomial 0x04C11DB7): each
// constant is x^n mod P bit-reflected and shifted left once, n the folding
// distance in bits plus or minus 32. libdeflate's folding works on 128 bits
// at a time; the wide registers fold two or four times as much per
// instruction and keep the CRC as fast as Adler-32.
constexpr long long kFold2048Low = 0x11542778a;   // x^(2048+32)
constexpr long long kFold2048High = 0x1322d1430;  // x^(2048-32)
constexpr long long kFold512Low = 0x154442bd4;    // x^(512+32)
constexpr long long kFold512High = 0x1c6e41596;   // x^(512-32)
constexpr long long kFold256Low = 0xf1da05aa;     // x^(256+32)
constexpr long long kFold256High = 0x15a546366;   // x^(256-32)
constexpr long long kFold128Low = 0x1751997d0;    // x^(128+32)
constexpr long long kFold128High = 0xccaa009e;    // x^(128-32)
constexpr long long kFold64 = 0x163cd6124;        // x^64
constexpr long long kBarrettPoly = 0x1db710641;   // P, reflected
constexpr long long kBarrettQuotient = 0x1f7011641;  // x^64 / P, reflected

ZM_FOLD_TAIL_TARGET inline __m128i Fold128(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// The last 128 bits folded so far and the bytes after them: the 16-byte
// pieces folded in, the 128 bits reduced to the CRC, the rest left to
// libdeflate.
ZM_FOLD_TAIL_TARGET inline std::uint32_t FinishFold(__m128i y, const unsigned char* p, std::size_t size) {
  const __m128i k128 = _mm_set_epi64x(kFold128High, kFold128Low);
  for (; size >= 16; p += 16, size -= 16)
    y = _mm_xor_si128(Fold128(y, k128), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  // 128 bits to 64, to 32, then the Barrett reduction to the remainder.
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  y = _mm_xor_si128(_mm_srli_si128(y, 8), _mm_clmulepi64_si128(k128, y, 0x01));
  y = _mm_xor_si128(_mm_srli_si128(y, 4),
                    _mm_clmulepi64_si128(_mm_and_si128(y, low32), _mm_set_epi64x(0, kFold64), 0x00));
  const __m128i barrett = _mm_set_epi64x(kBarrettQuotient, kBarrettPoly);
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(y, low32), barrett, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
  y = _mm_xor_si128(y, t);
  const std::uint32_t folded = ~static_cast<std::uint32_t>(_mm_extract_epi32(y, 1));
  return size == 0 ? folded : libdeflate_crc32(folded, p, size);
}

ZM_FOLD512_TARGET inline __m512i Fold512(__m512i x, __m512i k) {
  return _mm512_xor_si512(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11));
}

ZM_FOLD256_TARGET inline __m256i Load256(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

ZM_FOLD256_TARGET inline __m256i Fold256(__m256i x, __m256i k) {
  return _mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x00), _mm256_clmulepi64_epi128(x, k, 0x11));
}

}  // namespace

bool HaveCrc32Fold512() {
  static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                           __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("pclmul");
  return have;
}

bool HaveCrc32Fold256() {
  static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq") &&
                           __builtin_cpu_supports("pclmul");
  return have;
}

// Four 512-bit lanes of 256 bytes a round.
ZM_FOLD512_TARGET std::uint32_t Crc32Fold512(std::uint32_t crc, const unsigned char* p, std::size_t size) {
  const __m512i k2048 = _mm512_set_epi64(kFold2048High, kFold2048Low, kFold2048High, kFold2048Low, kFold2048High,
                                         kFold2048Low, kFold2048High, kFold2048Low);
  const __m512i k512 = _mm512_set_epi64(kFold512High, kFold512Low, kFold512High, kFold512Low, kFold512High,
                                        kFold512Low, kFold512High, kFold512Low);
  const __m128i k128 = _mm_set_epi64x(kFold128High, kFold128Low);
  __m512i x0 = _mm512_loadu_si512(p);
  __m512i x1 = _mm512_loadu_si512(p + 64);
  __m512i x2 = _mm512_loadu_si512(p + 128);
  __m512i x3 = _mm512_loadu_si512(p + 192);
  x0 = _mm512_xor_si512(x0, _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(~crc))));
  p += 256;
  size -= 256;
  for (; size >= 256; p += 256, size -= 256) {
    x0 = _mm512_xor_si512(Fold512(x0, k2048), _mm512_loadu_si512(p));
    x1 = _mm512_xor_si512(Fold512(x1, k2048), _mm512_loadu_si512(p + 64));
    x2 = _mm512_xor_si512(Fold512(x2, k2048), _mm512_loadu_si512(p + 128));
    x3 = _mm512_xor_si512(Fold512(x3, k2048), _mm512_loadu_si512(p + 192));
  }
  __m512i x = _mm512_xor_si512(Fold512(x0, k512), x1);
  x = _mm512_xor_si512(Fold512(x, k512), x2);
  x = _mm512_xor_si512(Fold512(x, k512), x3);
  for (; size >= 64; p += 64, size -= 64) x = _mm512_xor_si512(Fold512(x, k512), _mm512_loadu_si512(p));
  // The masked forms: GCC 12 warns on the unmasked ones' undefined fill.
  __m128i y = _mm512_maskz_extracti32x4_epi32(0xF, x, 0);
  y = _mm_xor_si128(Fold128(y, k128), _mm512_maskz_extracti32x4_epi32(0xF, x, 1));
  y = _mm_xor_si128(Fold128(y, k128), _mm512_maskz_extracti32x4_epi32(0xF, x, 2));
  y = _mm_xor_si128(Fold128(y, k128), _mm512_maskz_extracti32x4_epi32(0xF, x, 3));
  return FinishFold(y, p, size);
}

// Eight 256-bit lanes of 256 bytes a round: as many bytes in flight as the
// 512-bit path, so the multiplier's latency stays hidden.
ZM_FOLD256_TARGET std::uint32_t Crc32Fold256(std::uint32_t crc, const unsigned char* p, std::size_t size) {
  const __m256i k2048 = _mm256_set_epi64x(kFold2048High, kFold2048Low, kFold2048High, kFold2048Low);
  const __m256i k256 = _mm256_set_epi64x(kFold256High, kFold256Low, kFold256High, kFold256Low);
  const __m128i k128 = _mm_set_epi64x(kFold128High, kFold128Low);
  __m256i x[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) x[i] = Load256(p + 32 * i);
  x[0] = _mm256_xor_si256(x[0], _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(~crc))));
  p += 256;
  size -= 256;
  for (; size >= 256; p += 256, size -= 256) {
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) x[i] = _mm256_xor_si256(Fold256(x[i], k2048), Load256(p + 32 * i));
  }
  __m256i y256 = x[0];
#pragma GCC unroll 8
  for (int i = 1; i < 8; ++i) y256 = _mm256_xor_si256(Fold256(y256, k256), x[i]);
  for (; size >= 32; p += 32, size -= 32) y256 = _mm256_xor_si256(Fold256(y256, k256), Load256(p));
  const __m128i y = _mm_xor_si128(Fold128(_mm256_castsi256_si128(y256), k128), _mm256_extracti128_si256(y256, 1));
  return FinishFold(y, p, size);
}

#undef ZM_FOLD_TAIL_TARGET
#undef ZM_FOLD512_TARGET
#undef ZM_FOLD256_TARGET

}  // namespace zm::utils
#endif
