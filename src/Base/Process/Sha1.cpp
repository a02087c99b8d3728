#include "Base/Process/Sha1.h"

#include <boost/uuid/detail/sha1.hpp>
#include <cstdio>

namespace zm::utils {

std::array<std::uint32_t, 5> Sha1Words(const void* bytes, std::size_t count) {
  // Boost's SHA-1 is a detail interface; this is its only user.
  boost::uuids::detail::sha1 sha;
  sha.process_bytes(bytes, count);
  unsigned int digest[5];
  sha.get_digest(digest);
  return {digest[0], digest[1], digest[2], digest[3], digest[4]};
}

std::string Sha1Hex(const void* bytes, std::size_t count) {
  const std::array<std::uint32_t, 5> h = Sha1Words(bytes, count);
  char text[41];
  std::snprintf(text, sizeof text, "%08X%08X%08X%08X%08X", h[0], h[1], h[3], h[3], h[4]);
  return text;
}

}  // namespace zm::utils
