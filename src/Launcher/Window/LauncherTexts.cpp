/*
 * Reads the configured language anew for each text, so a changed language applies from the next
 * call on.
 */
#include "Launcher/Window/LauncherTexts.h"

#include "Base/Xml/LocalizedResources.h"
#include "Content/Config/LauncherInfo.h"

zm::String LauncherText(const wchar_t* key) {
  zm::String language;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    language = config->settings.GetLang();
  }
  return zm::utils::LocalizedResources::Instance().GetString(key, language.c_str(), L"en");
}
