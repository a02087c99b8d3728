/*
 * Collects a body in memory under a byte limit: Begin empties the buffer and reserves a first
 * block, then Append takes a chunk whole or not at all, while AppendTruncated keeps the part that
 * still fits.
 */
#include "Update/Actions/Transfer/HttpBody.h"

#include <algorithm>

namespace {

// What an announced length may reserve at once; the rest grows as it comes.
constexpr std::uint64_t kMaxInitialReserve = 64 * 1024;
constexpr std::uint64_t kDefaultReserve = 1024;

}  // namespace

void HttpBody::Begin(std::uint64_t announced) {
  bytes_.Clear();
  const std::uint64_t wanted = announced == 0 ? kDefaultReserve : announced;
  // The smallest of the three wins: an announced 10000000 reserves 65536, or 500 under a limit of
  // 500.
  bytes_.Reserve(static_cast<std::size_t>(std::min({wanted, kMaxInitialReserve, limit_})));
}

bool HttpBody::Append(const char* data, std::size_t size) {
  if (size == 0) return true;
  // The inner min keeps the subtraction from wrapping below zero. With a limit of 100 and 90 bytes
  // held, a chunk of 20 is refused and the 90 stay.
  if (!data || static_cast<std::uint64_t>(size) > limit_ - std::min<std::uint64_t>(limit_, bytes_.size()))
    return false;
  bytes_.Append(data, size);
  return true;
}

bool HttpBody::AppendTruncated(const char* data, std::size_t size) {
  if (size == 0) return true;
  if (!data) return false;
  const std::uint64_t room = limit_ - std::min<std::uint64_t>(limit_, bytes_.size());
  const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(room, size));
  bytes_.Append(data, taken);
  // In that same case 10 of the 20 bytes are kept and the result is false; a chunk of exactly 10
  // gives true.
  return taken == size;
}

void HttpBody::Clear() { bytes_.Clear(); }
