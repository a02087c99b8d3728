/*
 * Looks up a game's executable names by its key in a map that Load fills from XML, and builds
 * title and icon names from the same key. Instance hands out the one shared list under a lock; the
 * lookups return copies, which stay valid after the lock is gone.
 */
#include "Tray/Games/KnownApps.h"

#include "Base/Xml/HtmResource.h"
#include "Base/Xml/LocalizedResources.h"
#include "Content/Config/LauncherInfo.h"

using zm::String;

namespace {

constexpr wchar_t kResourceName[] = L"data/common/known_apps.xml";

String FieldOf(const KnownAppInfo* app, String KnownAppInfo::*field) { return app ? app->*field : String(); }

}  // namespace

zm::utils::LockedPtr<KnownApps> KnownApps::Instance() {
  // Recursive, so a thread that already holds the list can call Instance again without blocking
  // itself.
  static std::recursive_mutex lock;
  static KnownApps apps;
  return zm::utils::LockedPtr<KnownApps>(&apps, &lock);
}

void KnownApps::Load() {
  boost::property_tree::wptree tree;
  zm::utils::LoadHtmResourceXml(kResourceName, tree);
  Load(tree);
}

void KnownApps::Load(const boost::property_tree::wptree& tree) {
  // Cleared before the document is read: if reading throws, the list holds just the games read so
  // far.
  apps_.clear();
  for (const auto& [name, game] : tree.get_child(L"protocol")) {
    // The parser also delivers attributes and comments as children, so other names are passed
    // over.
    if (name != L"game") continue;
    KnownAppInfo app;
    app.key = game.get<std::wstring>(L"<xmlattr>.key");
    app.launcher_file = game.get<std::wstring>(L"launcher_file");
    app.client_file = game.get<std::wstring>(L"client_file");
    app.tray_file = game.get<std::wstring>(L"tray_file");
    apps_[app.key] = app;
  }
}

String KnownApps::GetLauncherFile(const String& key) const {
  const auto found = apps_.find(key);
  return FieldOf(found == apps_.end() ? nullptr : &found->second, &KnownAppInfo::launcher_file);
}

String KnownApps::GetTrayFile(const String& key) const {
  const auto found = apps_.find(key);
  return FieldOf(found == apps_.end() ? nullptr : &found->second, &KnownAppInfo::tray_file);
}

std::vector<String> KnownApps::GetClientFiles() const {
  std::vector<String> files;
  for (const auto& entry : apps_) {
    files.push_back(entry.second.client_file);
    files.push_back(entry.second.launcher_file);
  }
  return files;
}

String GetLocalizedGameTitle(const String& key) {
  String upper = key;
  upper.ToUpper();
  // The key goes in upper case: "sorvo" asks for GAME_TITLE_SORVO.
  const String id = String::Format(L"GAME_TITLE_%s", upper);
  const String lang = zm::utils::LauncherInfoSingle::Instance()->settings.GetLang();
  const zm::utils::LocalizedResources& texts = zm::utils::LocalizedResources::Instance();
  if (!texts.HasString(id.c_str(), lang.c_str(), L"en")) return L"Unknown game";
  return String(texts.GetString(id.c_str(), lang.c_str(), L"en"));
}

String GetGameIconPath(const KnownApps& apps, const String& key) {
  return apps.Has(key) ? String::Format(L"icons/%s/game.ico", key) : GetCommonIconPath();
}

String GetCommonIconPath() { return L"icons/common.ico"; }
