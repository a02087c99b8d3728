#pragma once
// What both HTTP clients tell libcurl the same way.

#include <cstddef>
#include <cstdint>

namespace zm::http {

// Every request begins its header list with these lines, in this order.
inline constexpr const char* kFixedHeaderLines[] = {
    "Content-Type: application/xml;charset=UTF-8",
    "Accept: text/html, text/xml, text/*, */*",
    "Connection: Keep-Alive",
};

// Never let a redirect or a URL from data reach file:, ftp: and the like.
inline constexpr const char* kAllowedProtocols = "http,https";
// libcurl receives in pieces of this size (its own default is 16 KiB): few
// receive calls and few writes per downloaded GiB. Measured on loopback,
// 512 KiB and 1 MiB tie and are about twice as fast as 16 KiB.
inline constexpr long kReceiveBufferSize = 1L << 20;

// libcurl reads up to a hundred pieces in one go before it looks at a speed
// cap, then stays silent until the average is back under it; a silence of a
// minute trips the low-speed limit. Under a cap a piece is a hundredth of a
// second's worth, but never smaller than libcurl's default: no pause is
// longer than it was with the default piece.
inline long ReceiveBufferSize(std::uint64_t maxRecvSpeed) {
  constexpr std::uint64_t kDefaultPiece = 16 << 10;
  if (maxRecvSpeed == 0) return kReceiveBufferSize;
  const std::uint64_t piece = maxRecvSpeed / 100;
  if (piece <= kDefaultPiece) return static_cast<long>(kDefaultPiece);
  return piece >= static_cast<std::uint64_t>(kReceiveBufferSize) ? kReceiveBufferSize : static_cast<long>(piece);
}

// More redirects than this are a loop, not a mirror.
inline constexpr long kMaxRedirects = 10;

// A receive callback that returns a count other than n makes libcurl abort
// the transfer with CURLE_WRITE_ERROR.
inline std::size_t AbortCount(std::size_t n) { return n == 0 ? 1 : 0; }

}  // namespace zm::http
