#include "Update/Actions/IntegrityList.h"

#include <boost/regex.hpp>

#include <limits>

namespace {

// The whole line, Perl rules, any case. Group 2 is the path, 3 the size, 4
// the checksum, 6 the mark.
const boost::regex& LinePattern() {
  static const boost::regex pattern("^([\\r\\n\\t\\f]+)?([\\S ]+)\\s+(\\S+)\\s+(\\S+)(\\s+)?(missing)?(\\s+)?$",
                                    boost::regex::perl | boost::regex::icase);
  return pattern;
}

int DigitValue(char c, int base) {
  int value = base;
  if (c >= '0' && c <= '9') value = c - '0';
  else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

// The leading digits; a value beyond 32 bits stays at the largest one.
std::uint32_t LeadingNumber(const boost::csub_match& field, int base) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t value = 0;
  for (const char* c = field.first; c != field.second; ++c) {
    const int digit = DigitValue(*c, base);
    if (digit < 0) break;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (value > kMax) return static_cast<std::uint32_t>(kMax);
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

bool ParseIntegrityListLine(const char* begin, const char* end, IntegrityListLine& out) {
  boost::cmatch match;
  if (begin >= end || !boost::regex_match(begin, end, match, LinePattern())) return false;
  out.path.assign(match[2].first, match[2].second);
  out.size = LeadingNumber(match[3], 10);
  out.checksum = LeadingNumber(match[4], 16);
  // Only the mark itself can fill the group, in any case.
  out.missing = match[6].matched;
  return true;
}
