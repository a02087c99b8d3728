#pragma once
// Copies into memory that is not read again soon, such as a body being
// received: streaming stores write each cache line without reading it first
// and leave the source, which is filled again at once, in the cache. A plain
// copy where the processor has no such stores.

#include <cstddef>

namespace zm::http {

void StreamingCopy(char* to, const char* from, std::size_t size);

}  // namespace zm::http
