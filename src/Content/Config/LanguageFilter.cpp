/*
 * Reduces the supported languages to those the localised texts know and then settles on one
 * language. A configured language that is still supported stays; otherwise the first supported one
 * is taken, and the user's system is asked only when no configured entry survived. Both the list
 * and the language are changed in place.
 */
#include "Content/Config/LanguageFilter.h"

#include <set>

#include "Base/Errors/Exception.h"
#include "Base/Log/Log.h"
#include "Platform/Text/UserLocale.h"

namespace zm::utils {
namespace {

// The localised language the user's system asks for; English when unknown.
String SystemLanguage(const LocalizedResources& texts) {
  const platform::UserLocale locale = platform::GetUserLocale();
  const String code = locale.language.empty() ? String(L"en") : String(locale.language.c_str());
  const String codeCountry = locale.country.empty() ? code : code + L"-" + String(locale.country.c_str());
  // The bare language is tried before the one with a country: "pt" and "BR" look for "pt", then
  // "pt-BR", then "en". If even English is missing, an error is raised.
  const LocalizedResources::Language* found = texts.FindSubLanguage(code.c_str());
  if (!found) found = texts.FindSubLanguage(codeCountry.c_str());
  if (!found) found = texts.FindSubLanguage(L"en");
  if (!found) ZM_THROW_USR(L"Inner error!");
  return found->lang;
}

bool Contains(const std::vector<String>& codes, const String& code) {
  if (code.empty()) return false;
  for (const String& candidate : codes) {
    if (candidate == code) return true;
  }
  return false;
}

}  // namespace

bool LanguageFilter::Apply(std::vector<String>& supported, String& language, const String& source) const {
  WriteLog(LOG_INFO, L"Update localizations...");
  std::set<String> unknown;
  std::vector<String> kept;
  for (const String& code : supported) {
    if (texts_.IsKnownLanguage(code.c_str())) {
      kept.push_back(code);
    } else {
      unknown.insert(code);
    }
  }
  supported = kept;
  if (!unknown.empty()) {
    WriteLog(LOG_WARNING, String::Format(L"Value(s) '%s' in tag /info/supported_content_langs of %s unknown",
                                         JoinTexts(unknown, L", "), source));
  }
  // Stays empty when the list had to be refilled with all known languages, which later sends the
  // choice to the system language.
  String firstChoice;
  if (supported.empty()) {
    supported = texts_.LanguageCodes();
  } else {
    firstChoice = supported.front();
  }

  // The word "unknown" counts as no choice, so it is replaced without the warning that a real but
  // unsupported value gets.
  if (!language.empty() && language != L"unknown" && Contains(supported, language)) return false;
  if (!language.empty() && language != L"unknown") {
    WriteLog(LOG_WARNING, String::Format(L"Value '%s' of content_lang is not found in supported langs", language));
  }
  // For example, supported "en", "fr" with the configured "de" gives a warning and then "en".
  String chosen = firstChoice;
  if (chosen.empty()) {
    chosen = SystemLanguage(texts_);
    // The system language moves to the front and the others keep their order: "de", "en", "fr"
    // with "fr" chosen becomes "fr", "de", "en".
    std::vector<String> reordered{chosen};
    for (const String& code : supported) {
      if (code != chosen) reordered.push_back(code);
    }
    supported = reordered;
  }
  language = chosen;
  return true;
}

}  // namespace zm::utils
