#include "Content/Config/SharedConfigKeys.h"

#include <list>
#include <vector>

#include "Base/Log/Log.h"
#include "Base/Xml/XmlReaders.h"
#include "Content/Config/ConfigTexts.h"

namespace zm::utils {

void ReadAutoUpdateKeys(const xml::Node& root, const String& path, LauncherInfo::Data& d) {
  auto readPeriod = [&](const wchar_t* name, std::int32_t* target, std::int32_t minimum) {
    if (!ReadXmlNodeInRange<std::int32_t>(root, String(L"/info/") + name, path, target, minimum, 86400)) return false;
    d.explicitKeys.insert(name);
    return true;
  };
  readPeriod(L"auto_update_install_period", &d.autoUpdateInstallPeriod, 10);
  if (!readPeriod(L"auto_update_check_period", &d.autoUpdateCheckPeriod, 10) &&
      !d.explicitKeys.count(L"auto_update_check_period")) {
    d.autoUpdateCheckPeriod = d.autoUpdateInstallPeriod;
  }
  readPeriod(L"auto_update_first_check_period", &d.autoUpdateFirstCheckPeriod, 10);
  LogAutoUpdateSettings(d.displayAutoUpdate, d.autoUpdate, d.autoUpdateCheckPeriod, d.autoUpdateInstallPeriod);
  readPeriod(L"auto_close_period", &d.autoClosePeriod, 0);
  readPeriod(L"auto_close_period_bg", &d.autoClosePeriodBg, 0);

  // An absent node counts as an empty list, which keeps the delays.
  String text;
  ReadXmlNodeText(root, L"/info/auto_update_delays", path, &text);
  bool bad = false;
  const std::vector<int> delays = SplitToIntVector(text, kConfigListSeparators, &bad);
  if (bad) {
    WriteLog(LOG_WARNING, String::Format(L"Node /info/auto_update_delays has not a correct type in %s", path));
  } else if (!delays.empty()) {
    d.autoUpdateDelays.assign(delays.begin(), delays.end());
    d.explicitKeys.insert(L"auto_update_delays");
  }
}

void ReadInstallModeEnabled(const xml::Node& root, const String& path, LauncherInfo& config) {
  LauncherInfo::Data& d = config.Fields();
  if (ReadXmlNodeFlag(root, L"/info/install_mode_enabled", path, &d.installModeEnabled) ||
      !config.IsInstallModeKnown()) {
    return;
  }
  WriteLog(LOG_INFO, String::Format(L"Node /info/install_mode_enabled was not found in %s, but install_mode exists. "
                                    L"Suppose install_mode_enabled is true.",
                                    path));
  d.installModeEnabled = true;
}

void ReadSupportedLangs(const xml::Node& root, const String& path, LauncherInfo::Data& d) {
  String text;
  if (!ReadXmlNodeText(root, L"/info/supported_langs", path, &text)) {
    ReadXmlNodeText(root, L"/info/supported_content_langs", path, &text);
  }
  const std::list<String> list = SplitTextToList(text, kConfigListSeparators);
  std::vector<String> langs(list.begin(), list.end());
  RemoveDuplicateTexts(langs);
  if (!langs.empty()) d.supportedLangs = langs;
}

}  // namespace zm::utils
