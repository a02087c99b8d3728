/*
 * Splits a POSIX locale name, taken from the environment or the caller, into language and country.
 */
#include "Platform/Text/UserLocale.h"

#include <cstdlib>

namespace zm::platform {

UserLocale ParseLocaleName(const std::string& name) {
  std::string base = name.substr(0, name.find_first_of(".@"));
  UserLocale locale;
  if (base.empty() || base == "C" || base == "POSIX") return locale;
  const std::size_t separator = base.find_first_of("_-");
  locale.language = base.substr(0, separator);
  if (separator != std::string::npos) locale.country = base.substr(separator + 1);
  return locale;
}

UserLocale GetUserLocale() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // An empty variable is passed over. The first one with text decides, even if it is "C" and
    // names no language.
    if (value && *value) return ParseLocaleName(value);
  }
  return UserLocale();
}

}  // namespace zm::platform
