#include "Tray/Settings/TrayConfigReader.h"

#include <list>
#include <vector>

#include "Base/Errors/Exception.h"
#include "Base/Log/Log.h"
#include "Base/Xml/XmlDocument.h"
#include "Base/Xml/XmlReaders.h"
#include "Content/Config/SharedConfigKeys.h"

namespace zm::utils {
namespace {

constexpr wchar_t kSeparators[] = L" \\/|.:,;";

String Key(const wchar_t* name) { return String(L"/info/") + name; }

}  // namespace

void SetTrayConfigDefaults(LauncherInfo& config) {
  LauncherInfo::Settings& s = config.settings;
  s.SetLauncherTransport(TRANSPORT_COMBINED);
  s.SetMaxConcurrencyHdd(8);
  s.SetMaxConcurrencySsd(8);
  s.SetSeedingMode(SEEDING_ENABLE);
  s.SetDisplaySeedingMode(DISPLAY_SEEDING_SHOW);
  s.SetTorrentPortsBegin(6881);
  s.SetWindowScaling(WINDOW_SCALING_NONE);
  s.SetConnectionsLimit(200);
  s.SetUpdateProtocolVersion(4);
  s.SetAutoUpdateType(AUTO_UPDATE_DEFAULT_DISABLED);
  s.SetDisplayAutoUpdate(DISPLAY_AUTO_UPDATE_SHOW);
  s.SetAutoUpdateInstallPeriod(14400);
  s.SetAutoUpdateCheckPeriod(14400);
  s.SetAutoUpdateFirstCheckPeriod(450);
  s.SetAutoClosePeriod(7200);
  s.SetAutoClosePeriodBg(1800);
  config.Fields().autoUpdateDelays = {3600, 7200, 14400, 43200};
  s.SetLang(L"unknown");
  s.SetInstallMode(L"unknown");
  s.SetInstallModeEnabled(false);
  s.SetDisplayRecovery(DISPLAY_RECOVERY_HIDE);
  s.SetDisplayScaling(DISPLAY_SCALING_HIDE);
}

bool LoadTrayConfigFromData(LauncherInfo& config, const String& path, const String& text) {
  xml::Document document;
  if (!document.Parse(text)) {
    WriteLog(LOG_WARNING, String::Format(L"Configuration file is not a valid xml document: %s", path));
    ZM_THROW_USR(L"Inner error!");
  }
  const xml::Node root = document.AsNode();
  LauncherInfo::Data& d = config.Fields();

  ReadTransferAndDisplayKeys(root, path, d);
  ReadAutoUpdateKeys(root, path, d);

  ReadXmlNodeText(root, Key(L"game_title"), path, &d.gameTitle);
  if (!ReadXmlNodeText(root, Key(L"lang"), path, &d.lang)) ReadXmlNodeText(root, Key(L"content_lang"), path, &d.lang);
  ReadXmlNodeText(root, Key(L"install_mode"), path, &d.installMode);
  ReadInstallModeEnabled(root, path, d);
  ReadXmlNodeFromSet<std::int32_t>(root, Key(L"display_recovery"), path, &d.displayRecovery, {0, 1});
  ReadXmlNodeFromSet<std::int32_t>(root, Key(L"display_scaling"), path, &d.displayScaling, {0, 1});

  std::list<String> urls;
  if (ReadXmlNodeTextList(root, Key(L"patch_info_urls/item"), path, &urls)) {
    d.patchInfoUrls.insert(d.patchInfoUrls.end(), urls.begin(), urls.end());
  }

  ReadSupportedLangs(root, path, d);

  // Words other than the three modes (integrity options among them) add nothing.
  String optionsText;
  ReadXmlNodeText(root, Key(L"options"), path, &optionsText);
  if (!optionsText.empty()) {
    std::uint32_t flags = 0;
    for (const String& word : SplitTextToList(optionsText, kSeparators)) {
      flags |= static_cast<std::uint32_t>(InstallModeFromText(word, 0));
    }
    d.options.SetInstallModeFlags(flags);
  }

  ReadXmlNodeText(root, Key(L"stats_service_url"), path, &d.statsServiceUrl);
  ReadXmlNodeText(root, Key(L"customer_support_service_url"), path, &d.customerSupportServiceUrl);
  return true;
}

bool LoadTrayConfiguration(const String& path, String* error) {
  SetTrayConfigDefaults(*LauncherInfoSingle::Instance());
  String text;
  if (!LauncherInfo::ReadConfigFile(path, text, nullptr, error)) return false;
  return LoadTrayConfigFromData(*LauncherInfoSingle::Instance(), path, text);
}

}  // namespace zm::utils
