/*
 * Loads the localised table from a resource address built out of the tray file's name and looks
 * texts up in it.
 */
#include "Tray/Settings/TrayTexts.h"

#include "Base/Log/Log.h"
#include "Base/Xml/LocalizedResources.h"
#include "Content/Config/LauncherInfo.h"

namespace zm::utils {

String TrayTextsUrl(const String& trayFile) {
  return String::Format(L"res://%s/htm/data/localized/tray_res.xml", trayFile);
}

bool LoadTrayTexts(const String& trayFile) {
  const String url = TrayTextsUrl(trayFile);
  // Only the result 1 counts as loaded.
  if (LocalizedResources::Instance().LoadFromUrl(url.c_str()) == 1) return true;
  WriteLog(LOG_ERROR, String::Format(L"Unknown error while loading localized resources from %s", url));
  return false;
}

String GetTrayText(const wchar_t* id) {
  // The language is read on each call, so a changed setting applies from the next lookup.
  const String lang = LauncherInfoSingle::Instance()->settings.GetLang();
  return String(LocalizedResources::Instance().GetString(id, lang.c_str(), L"en"));
}

}  // namespace zm::utils
