#include "Content/Config/SharedConfigKeys.h"

#include <list>
#include <vector>

#include "Base/Log/Log.h"
#include "Base/System/SettingValues.h"
#include "Base/Xml/XmlReaders.h"
#include "Content/Config/ConfigTexts.h"

namespace zm::utils {

void ReadTransferAndDisplayKeys(const xml::Node& root, const String& path, LauncherInfo::Data& d) {
  auto key = [](const wchar_t* name) { return String(L"/info/") + name; };
  ReadXmlNodeFromSet<std::int32_t>(root, key(L"launcher_transport"), path, &d.launcherTransport, {1, 2, 3});
  std::int32_t concurrency = 0;
  if (ReadXmlNodeInRange<std::int32_t>(root, key(L"max_concurrency"), path, &concurrency, 1, 8)) {
    d.maxConcurrencyHdd = d.maxConcurrencySsd = concurrency;
  }
  // The launcher writes these two, never max_concurrency.
  ReadXmlNodeInRange<std::int32_t>(root, key(L"max_concurrency_ssd"), path, &d.maxConcurrencySsd, 1, 8);
  ReadXmlNodeInRange<std::int32_t>(root, key(L"max_concurrency_hdd"), path, &d.maxConcurrencyHdd, 1, 8);
  ReadXmlNodeFromSet<std::int32_t>(root, key(L"display_seeding_mode"), path, &d.displaySeedingMode, {0, 1});
  ReadXmlNodeFromSet<std::int32_t>(root, key(L"seeding_mode"), path, &d.seedingMode, {0, 1});
  ReadXmlNodeInRange<std::int32_t>(root, key(L"torrent_ports_begin"), path, &d.torrentPortsBegin, 0, 65535);
  ReadXmlNodeValue<std::uint32_t>(root, key(L"downloading_speed_limit"), path, &d.downloadingSpeedLimit,
                                  IsValidSpeedLimit);
  LogSpeedLimit(d.downloadingSpeedLimit);
  WINDOW_SCALING scaling = static_cast<WINDOW_SCALING>(d.windowScaling);
  if (ReadXmlNodeValue<WINDOW_SCALING>(root, key(L"window_scaling"), path, &scaling)) d.windowScaling = scaling;
  ReadXmlNodeInRange<std::int32_t>(root, key(L"connections_limit"), path, &d.connectionsLimit, 2, 500);
  ReadXmlNodeFromSet<std::uint32_t>(root, key(L"auto_update"), path, &d.autoUpdate, {0, 1, 2, 3});
  ReadXmlNodeFromSet<std::int32_t>(root, key(L"display_auto_update"), path, &d.displayAutoUpdate, {0, 1});
}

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

void ReadInstallModeEnabled(const xml::Node& root, const String& path, LauncherInfo::Data& d) {
  if (ReadXmlNodeFlag(root, L"/info/install_mode_enabled", path, &d.installModeEnabled) || !d.IsInstallModeKnown()) {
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
