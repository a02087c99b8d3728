#pragma once
// The games of one maker that register with the tray updater: by game key
// ("sorvo"), the file names of the game's launcher, its client and the tray
// updater it ships. Built into the program as "data/common/known_apps.xml";
// beside it the per-game title and icon names.

#include <boost/property_tree/ptree.hpp>

#include <map>
#include <mutex>
#include <vector>

#include "Base/Text/String.h"
#include "Base/Threads/LockedPtr.h"

struct KnownAppInfo {
  zm::String key;
  zm::String launcher_file;
  zm::String client_file;
  zm::String tray_file;
};

class KnownApps {
 public:
  // The process-wide list, locked for the accessor's lifetime (recursive).
  static zm::utils::LockedPtr<KnownApps> Instance();

  // Empties the list and fills it from the built-in resource. Errors of the
  // resource or its document (a game without one of its four values among
  // them) are not caught: they end start-up through the crash handler.
  void Load();
  // The same from a parsed document: each "game" child of "protocol", in
  // order, a later game with the same key replacing the earlier one.
  void Load(const boost::property_tree::wptree& tree);

  // Empty texts for a key that is not in the list (keys compare with case).
  zm::String GetLauncherFile(const zm::String& key) const;
  zm::String GetTrayFile(const zm::String& key) const;
  // For each game in key order, its client file, then its launcher file.
  std::vector<zm::String> GetClientFiles() const;
  bool Has(const zm::String& key) const { return apps_.count(key) != 0; }

 private:
  std::map<zm::String, KnownAppInfo> apps_;
};

// "GAME_TITLE_<KEY>" in the configuration's language; "Unknown game" when
// the table has no such text.
zm::String GetLocalizedGameTitle(const zm::String& key);

// "icons/<key>/game.ico" for a known key, else the common icon.
zm::String GetGameIconPath(const KnownApps& apps, const zm::String& key);
zm::String GetCommonIconPath();
