#include "Update/Actions/ServiceQuery/UpdateInfoError.h"

#include "Platform/Time/Clock.h"

bool UpdateInfoError::IsDue() const {
  // Unsigned arithmetic keeps the answer right across the wrap of the tick count.
  return static_cast<std::uint32_t>(zm::platform::TickCount() - time) > kDueAfterMs;
}
