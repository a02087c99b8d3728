#include "Content/Config/SharedConfigKeys.h"

#include <list>
#include <set>
#include <vector>

#include "Base/Log/Log.h"
#include "Base/System/SettingValues.h"
#include "Base/Xml/XmlReaders.h"
#include "Content/Config/ConfigTexts.h"
#include "Content/Config/ContentQueries.h"
#include "Content/Config/IntegrityOptions.h"

namespace zm::utils {
namespace {

String SharedKey(const wchar_t* name) { return String(L"/info/") + name; }

bool HasSharedKey(const xml::Node& root, const wchar_t* name) {
  return !root.SelectSingleNode(SharedKey(name).ToUtf8().c_str()).IsNull();
}

// The periods (then the settings' log line) and the postpone delays; keys
// found are remembered as present, so they are saved again.
void ReadAutoUpdateKeys(const xml::Node& root, const String& path, LauncherInfo::Data& d) {
  auto readPeriod = [&](const wchar_t* name, std::int32_t* target, std::int32_t minimum) {
    if (!ReadXmlNodeInRange<std::int32_t>(root, SharedKey(name), path, target, minimum, 86400)) return false;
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

// The install mode, then whether it is enabled: without that key a known
// install mode counts as enabled, which is logged.
void ReadInstallModeKeys(const xml::Node& root, const String& path, LauncherInfo::Data& d) {
  ReadXmlNodeText(root, SharedKey(L"install_mode"), path, &d.installMode);
  if (ReadXmlNodeFlag(root, SharedKey(L"install_mode_enabled"), path, &d.installModeEnabled) ||
      !d.IsInstallModeKnown()) {
    return;
  }
  WriteLog(LOG_INFO, String::Format(L"Node /info/install_mode_enabled was not found in %s, but install_mode exists. "
                                    L"Suppose install_mode_enabled is true.",
                                    path));
  d.installModeEnabled = true;
}

// The update-service addresses: every item, the empty one included, replaces
// the list; no item keeps it.
void ReadPatchInfoUrls(const xml::Node& root, const String& path, LauncherInfo::Data& d) {
  std::list<String> urls;
  if (ReadXmlNodeTextList(root, SharedKey(L"patch_info_urls/item"), path, &urls)) {
    d.patchInfoUrls.assign(urls.begin(), urls.end());
  }
}

// supported_langs, else supported_content_langs when that element is
// missing: the codes in order, each once; an empty list keeps the previous one.
void ReadSupportedLangs(const xml::Node& root, const String& path, LauncherInfo::Data& d) {
  String text;
  const wchar_t* key = HasSharedKey(root, L"supported_langs") ? L"supported_langs" : L"supported_content_langs";
  ReadXmlNodeText(root, SharedKey(key), path, &text);
  const std::list<String> list = SplitTextToList(text, kConfigListSeparators);
  std::vector<String> langs(list.begin(), list.end());
  RemoveDuplicateTexts(langs);
  if (!langs.empty()) d.supportedLangs = langs;
}

// Whether this program has loaded a description of the game's parts. The
// tray updater loads none, so it cannot tell an integrity option's part.
bool PartsDeclared() { return !LauncherInfoSingle::Instance()->GetContent().GetParts().empty(); }

// A non-empty text replaces the install-mode bits and the integrity option
// names; a name of no declared part and any other word are logged and left out.
// Where no parts are declared at all, an integrity option is kept by its form.
void ReadOptions(const xml::Node& root, const String& path, LauncherInfo::Data& d) {
  String text;
  ReadXmlNodeText(root, SharedKey(L"options"), path, &text);
  if (text.empty()) return;
  std::uint32_t flags = 0;
  std::set<String> names;
  const bool partsDeclared = PartsDeclared();
  for (const String& token : SplitTextToList(text, kConfigListSeparators)) {
    if (IsIntegrityOption(token) || IsIntegrityStartedOption(token)) {
      String error;
      if (!partsDeclared || ValidateIntegrityOption(token, error, false) ||
          ValidateIntegrityStartedOption(token, error, false)) {
        String mapped = token;
        MapLegacyIntegrityOption(mapped);
        names.insert(mapped);
      } else {
        WriteLog(LOG_WARNING, String::Format(L"Value %s in tag /info/options of %s is invalid integrity option: %s ",
                                             token, path, error));
      }
      continue;
    }
    const std::int32_t bit = InstallModeFromText(token, -1);
    if (bit == -1) {
      WriteLog(LOG_WARNING, String::Format(L"Value %s in tag /info/options of %s is unknown", token, path));
    } else {
      flags |= static_cast<std::uint32_t>(bit);
    }
  }
  d.options.SetInstallModeFlags(flags);
  d.options.SetIntegrityOptions(names);
}

}  // namespace

void SetSharedConfigDefaults(LauncherInfo::Data& d) {
  d.launcherTransport = TRANSPORT_COMBINED;
  d.maxConcurrencyHdd = 8;
  d.maxConcurrencySsd = 8;
  d.seedingMode = SEEDING_ENABLE;
  d.displaySeedingMode = DISPLAY_SEEDING_SHOW;
  d.torrentPortsBegin = 6881;
  d.windowScaling = WINDOW_SCALING_NONE;
  d.connectionsLimit = 200;
  d.updateProtocolVersion = 4;
  d.autoUpdate = AUTO_UPDATE_DEFAULT_DISABLED;
  d.displayAutoUpdate = DISPLAY_AUTO_UPDATE_SHOW;
  d.autoUpdateInstallPeriod = 14400;
  d.autoUpdateCheckPeriod = 14400;
  d.autoUpdateFirstCheckPeriod = 450;
  d.autoClosePeriod = 7200;
  d.autoClosePeriodBg = 1800;
  d.autoUpdateDelays = {3600, 7200, 14400, 43200};
  d.lang = L"unknown";
  d.installMode = L"unknown";
  d.installModeEnabled = false;
  d.displayRecovery = DISPLAY_RECOVERY_HIDE;
  d.displayScaling = DISPLAY_SCALING_HIDE;
}

void ReadSharedConfigKeys(const xml::Node& root, const String& path, LauncherInfo::Data& d) {
  ReadTransferAndDisplayKeys(root, path, d);
  ReadAutoUpdateKeys(root, path, d);
  ReadXmlNodeText(root, SharedKey(L"game_title"), path, &d.gameTitle);
  // content_lang only when there is no lang element, an empty one included.
  ReadXmlNodeText(root, SharedKey(HasSharedKey(root, L"lang") ? L"lang" : L"content_lang"), path, &d.lang);
  ReadInstallModeKeys(root, path, d);
  ReadXmlNodeFromSet<std::int32_t>(root, SharedKey(L"display_recovery"), path, &d.displayRecovery, {0, 1});
  ReadXmlNodeFromSet<std::int32_t>(root, SharedKey(L"display_scaling"), path, &d.displayScaling, {0, 1});
  ReadPatchInfoUrls(root, path, d);
  ReadSupportedLangs(root, path, d);
  ReadOptions(root, path, d);
  ReadXmlNodeText(root, SharedKey(L"stats_service_url"), path, &d.statsServiceUrl);
  ReadXmlNodeText(root, SharedKey(L"customer_support_service_url"), path, &d.customerSupportServiceUrl);
}

void ReadTransferAndDisplayKeys(const xml::Node& root, const String& path, LauncherInfo::Data& d) {
  ReadXmlNodeFromSet<std::int32_t>(root, SharedKey(L"launcher_transport"), path, &d.launcherTransport, {1, 2, 3});
  std::int32_t concurrency = 0;
  if (ReadXmlNodeInRange<std::int32_t>(root, SharedKey(L"max_concurrency"), path, &concurrency, 1, 8)) {
    d.maxConcurrencyHdd = d.maxConcurrencySsd = concurrency;
  }
  // The launcher writes these two, never max_concurrency.
  ReadXmlNodeInRange<std::int32_t>(root, SharedKey(L"max_concurrency_ssd"), path, &d.maxConcurrencySsd, 1, 8);
  ReadXmlNodeInRange<std::int32_t>(root, SharedKey(L"max_concurrency_hdd"), path, &d.maxConcurrencyHdd, 1, 8);
  ReadXmlNodeFromSet<std::int32_t>(root, SharedKey(L"display_seeding_mode"), path, &d.displaySeedingMode, {0, 1});
  ReadXmlNodeFromSet<std::int32_t>(root, SharedKey(L"seeding_mode"), path, &d.seedingMode, {0, 1});
  ReadXmlNodeInRange<std::int32_t>(root, SharedKey(L"torrent_ports_begin"), path, &d.torrentPortsBegin, 0, 65535);
  ReadXmlNodeValue<std::uint32_t>(root, SharedKey(L"downloading_speed_limit"), path, &d.downloadingSpeedLimit,
                                  IsValidSpeedLimit);
  LogSpeedLimit(d.downloadingSpeedLimit);
  WINDOW_SCALING scaling = static_cast<WINDOW_SCALING>(d.windowScaling);
  if (ReadXmlNodeValue<WINDOW_SCALING>(root, SharedKey(L"window_scaling"), path, &scaling)) d.windowScaling = scaling;
  ReadXmlNodeInRange<std::int32_t>(root, SharedKey(L"connections_limit"), path, &d.connectionsLimit, 2, 500);
  ReadXmlNodeFromSet<std::uint32_t>(root, SharedKey(L"auto_update"), path, &d.autoUpdate, {0, 1, 2, 3});
  ReadXmlNodeFromSet<std::int32_t>(root, SharedKey(L"display_auto_update"), path, &d.displayAutoUpdate, {0, 1});
}

}  // namespace zm::utils
