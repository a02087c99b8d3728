#include <set>

#include "Content/Config/LauncherInfo.h"
#include "Base/Errors/Exception.h"
#include "Base/Xml/LocalizedResources.h"
#include "Base/Log/Log.h"
#include "Platform/Text/UserLocale.h"
#include "Content/Config/ContentQueries.h"

namespace zm::utils {
namespace {

// The localised language the user's system asks for; English when unknown.
String SystemLanguage() {
  const LocalizedResources& texts = LocalizedResources::Instance();
  const platform::UserLocale locale = platform::GetUserLocale();
  const String code = locale.language.empty() ? String(L"en") : String(locale.language.c_str());
  const String codeCountry = locale.country.empty() ? code : code + L"-" + String(locale.country.c_str());
  const LocalizedResources::Language* found = texts.FindSubLanguage(code.c_str());
  if (!found) found = texts.FindSubLanguage(codeCountry.c_str());
  if (!found) found = texts.FindSubLanguage(L"en");
  if (!found) ZM_THROW_USR(L"Inner error!");
  return found->lang;
}

}  // namespace

void LauncherInfo::FilterLangs(const String& source) {
  WriteLog(LOG_INFO, L"Update localizations...");
  const LocalizedResources& texts = LocalizedResources::Instance();
  std::vector<String>& supported = data_.supportedLangs;
  std::set<String> unknown;
  std::vector<String> kept;
  for (const String& code : supported) {
    if (texts.IsKnownLanguage(code.c_str())) {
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
  String firstChoice;
  if (supported.empty()) {
    supported = texts.LanguageCodes();
  } else {
    firstChoice = supported.front();
  }

  String language = data_.lang;
  if (!language.empty() && language != L"unknown" && IsSupportedLang(language)) return;
  if (!language.empty() && language != L"unknown") {
    WriteLog(LOG_WARNING, String::Format(L"Value '%s' of content_lang is not found in supported langs", language));
  }
  language = firstChoice;
  if (language.empty()) {
    language = SystemLanguage();
    std::vector<String> reordered{language};
    for (const String& code : supported) {
      if (code != language) reordered.push_back(code);
    }
    supported = reordered;
  }
  data_.lang = language;
  for (const String& part : GetLangDependentParts()) SetPartVersion(part, L"unknown");
}

}  // namespace zm::utils
