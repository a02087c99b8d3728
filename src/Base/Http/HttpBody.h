#pragma once
// The body of one HTTP answer collected in memory, up to a limit of its
// own: the length a server announces is only a hint, reserved when it lies
// within the limit, and the buffer grows with what really arrives, so that
// neither a huge announced length nor an endless answer can exhaust the
// memory. The bytes live in a receive buffer, which grows without copying
// them once they are large.

#include <cstddef>
#include <cstdint>

#include "Base/Http/ReceiveBuffer.h"

namespace zm::http {

class HttpBody {
 public:
  explicit HttpBody(std::uint64_t limit) : limit_(limit) {}

  // A new answer that announced length bytes (0 when unknown).
  void Begin(std::uint64_t announced);
  // Appends the whole chunk; false, with nothing appended, when it would
  // take the body beyond the limit. Throws std::bad_alloc.
  bool Append(const char* data, std::size_t size);
  // Appends what fits under the limit; false when something was left out.
  bool AppendTruncated(const char* data, std::size_t size);
  void Clear();
  // Hands the bytes over without copying them; the body is empty afterwards.
  ReceiveBuffer Take();

  const char* Data() const { return bytes_.empty() ? nullptr : bytes_.data(); }
  std::uint64_t Size() const { return bytes_.size(); }
  std::uint64_t Limit() const { return limit_; }

 private:
  std::uint64_t limit_;
  ReceiveBuffer bytes_;
};

}  // namespace zm::http
