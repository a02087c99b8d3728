/*
 * Writes a time point as local calendar text and derives the UTC offset by comparing the local and
 * UTC calendar fields of the same instant.
 */
#include "Stats/EventDate.h"

#include <time.h>

#include <cstdio>
#include <stdexcept>

namespace stats {

std::string FormatEventDate(std::chrono::system_clock::time_point when) {
  const time_t seconds = std::chrono::system_clock::to_time_t(when);
  ::tzset();
  tm local{};
  if (!::localtime_r(&seconds, &local)) throw std::runtime_error("could not convert calendar time to local time");
  tm utc{};
  if (!::gmtime_r(&seconds, &utc)) throw std::runtime_error("could not convert calendar time to UTC time");

  // timegm may rewrite the structure it is given, so it gets a copy and local stays intact for
  // printing.
  tm localCopy = local;
  // Both calendars are read as if they were UTC, so their difference is the offset: local 15:34
  // against 12:34 UTC gives 10800 seconds, printed as "+0300".
  const long long offset = static_cast<long long>(::timegm(&localCopy)) - static_cast<long long>(::timegm(&utc));
  const long long distance = offset < 0 ? -offset : offset;
  char text[64] = {};
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d %c%02lld%02lld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+',
                distance / 3600, distance % 3600 / 60);
  return text;
}

}  // namespace stats
