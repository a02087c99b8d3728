#include "Base/Http/HttpBody.h"

#include <algorithm>
#include <utility>

namespace zm::http {
namespace {

constexpr std::uint64_t kDefaultReserve = 1024;

}  // namespace

void HttpBody::Begin(std::uint64_t announced) {
  bytes_.Clear();
  // A length within the limit is reserved whole, so that a large body never
  // moves; one beyond it would fail the answer anyway. The reserve is address
  // space: its pages are only taken as the bytes come.
  const std::uint64_t wanted = announced == 0 || announced > limit_ ? kDefaultReserve : announced;
  bytes_.Reserve(static_cast<std::size_t>(std::min(wanted, limit_)));
}

bool HttpBody::Append(const char* data, std::size_t size) {
  if (size == 0) return true;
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
  return taken == size;
}

void HttpBody::Clear() { bytes_.Clear(); }

ReceiveBuffer HttpBody::Take() { return std::move(bytes_); }

}  // namespace zm::http
