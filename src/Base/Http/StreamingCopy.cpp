#include "Base/Http/StreamingCopy.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zm::http {

#if defined(__SSE2__)

namespace {

// Below this the stores' set-up and fence cost more than they save.
constexpr std::size_t kStreamedFrom = 256;

}  // namespace

void StreamingCopy(char* to, const char* from, std::size_t size) {
  if (size < kStreamedFrom) {
    std::memcpy(to, from, size);
    return;
  }
  // Streaming stores need a 16-byte aligned target.
  const std::size_t head = (16 - (reinterpret_cast<std::uintptr_t>(to) & 15)) & 15;
  std::memcpy(to, from, head);
  to += head;
  from += head;
  size -= head;
  for (; size >= 64; to += 64, from += 64, size -= 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(to), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + 48), d);
  }
  // Streamed stores are weakly ordered: whoever is handed the bytes next,
  // on this thread or another, must see them.
  _mm_sfence();
  std::memcpy(to, from, size);
}

#else

void StreamingCopy(char* to, const char* from, std::size_t size) { std::memcpy(to, from, size); }

#endif

}  // namespace zm::http
