#pragma once
// The user's locale as the environment names it (LC_ALL, then LC_MESSAGES,
// then LANG): "nb_NO.UTF-8" is the language "nb" of the country "NO". The
// plain "C" and "POSIX" locales name neither.

#include <string>

namespace zm::platform {

struct UserLocale {
  std::string language;  // ISO 639, empty when unknown
  std::string country;   // ISO 3166, empty when unknown
};

UserLocale GetUserLocale();

// The same for a locale name, for tests and callers with their own source.
UserLocale ParseLocaleName(const std::string& name);

}  // namespace zm::platform
