#pragma once
// "DD/MM/YYYY hh:mm:ss", the time stamp of log lines and log headers.

#include <cstdint>

#include "Platform/Time/LocalTime.h"

namespace zm::utils {

// Out offers AppendDecimal(value, digits) and AppendChar, as FixedText does.
template <typename Out>
Out& AppendTimeStamp(Out& out, const platform::LocalTime& time) {
  out.AppendDecimal(static_cast<std::uint64_t>(time.day), 2).AppendChar(L'/');
  out.AppendDecimal(static_cast<std::uint64_t>(time.month), 2).AppendChar(L'/');
  out.AppendDecimal(static_cast<std::uint64_t>(time.year), 4).AppendChar(L' ');
  out.AppendDecimal(static_cast<std::uint64_t>(time.hour), 2).AppendChar(L':');
  out.AppendDecimal(static_cast<std::uint64_t>(time.minute), 2).AppendChar(L':');
  out.AppendDecimal(static_cast<std::uint64_t>(time.second), 2);
  return out;
}

}  // namespace zm::utils
