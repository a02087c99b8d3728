/*
 * Splits a time point into local calendar fields in two ways that share one atomic zone offset.
 * ToLocalTime asks the C library and stores the offset; the signal-safe variant only adds it, so
 * it gives UTC until the first store.
 */
#include "Platform/Time/LocalTime.h"

#include <time.h>

#include <atomic>

namespace zm::platform {
namespace {

std::atomic<long> g_zoneOffsetSeconds{0};

// Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
void CivilFromDays(long long days, int& year, int& month, int& day) {
  // Shifts the count so that years start in March and a leap day comes last. Day 0 gives era 4,
  // year 369 of the era and mp 10, which is January of 1600 + 369 + 1 = 1970.
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long dayOfEra = days - era * 146097;
  const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long mp = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

LocalTime ToLocalTime(std::chrono::system_clock::time_point when) {
  const time_t seconds = std::chrono::system_clock::to_time_t(when);
  tm parts{};
  localtime_r(&seconds, &parts);
  g_zoneOffsetSeconds.store(parts.tm_gmtoff, std::memory_order_relaxed);
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

void PrepareSignalSafeLocalTime() { ToLocalTime(std::chrono::system_clock::now()); }

LocalTime ToLocalTimeSignalSafe(std::chrono::system_clock::time_point when) {
  const long long local = static_cast<long long>(std::chrono::system_clock::to_time_t(when)) +
                          g_zoneOffsetSeconds.load(std::memory_order_relaxed);
  long long days = local / 86400;
  long long rest = local % 86400;
  // Division rounds toward zero, so times before 1970 need a correction: -1 becomes second 86399
  // of day -1, 23:59:59 on 1969-12-31.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  LocalTime result;
  CivilFromDays(days, result.year, result.month, result.day);
  result.hour = static_cast<int>(rest / 3600);
  result.minute = static_cast<int>(rest % 3600 / 60);
  result.second = static_cast<int>(rest % 60);
  return result;
}

}  // namespace zm::platform
