#include "Content/Config/ConfigFileReader.h"

#include <list>
#include <set>

#include "Base/Log/Log.h"
#include "Base/Xml/XmlDocument.h"
#include "Base/Xml/XmlReaders.h"
#include "Content/Config/ContentQueries.h"
#include "Content/Config/IntegrityOptions.h"
#include "Content/Config/SharedConfigKeys.h"

namespace zm::utils {

namespace {

String Key(const wchar_t* name) { return String(L"/info/") + name; }

}  // namespace

int ConfigFileReader::Apply(const String& text) {
  const String& path = path_;
  try {
    xml::Document document;
    if (!document.Parse(text)) {
      WriteLog(LOG_WARNING, String::Format(L"Configuration file is not a valid xml document: %s", path));
      return 0;
    }
    const xml::Node root = document.AsNode();
    LauncherInfo::Data& d = data_;
    auto present = [&root](const wchar_t* name) { return !root.SelectSingleNode(Key(name).ToUtf8().c_str()).IsNull(); };
    auto text_of = [&](const wchar_t* name) {
      String value;
      ReadXmlNodeText(root, Key(name), path, &value);
      return value;
    };

    ReadTransferAndDisplayKeys(root, path, d);
    ReadAutoUpdateKeys(root, path, d);

    ReadXmlNodeFromSet<std::int32_t>(root, Key(L"display_preload_state"), path, &d.displayPreloadState, {0, 1});
    ReadXmlNodeFromSet<std::int32_t>(root, Key(L"preload_state"), path, &d.preloadState, {0, 1, 2});
    ReadXmlNodeText(root, Key(L"game_title"), path, &d.gameTitle);
    ReadXmlNodeText(root, Key(L"selected_target"), path, &d.selectedTarget);

    const String chainsText = present(L"supported_chains") ? text_of(L"supported_chains") : text_of(L"supported_clients");
    std::set<String> chains = SplitTextToSet(chainsText, kConfigListSeparators);
    MapLegacySupportedChains(chains);
    if (!chains.empty() || !d.selectedTarget.empty()) {
      if (chains.empty()) {
        for (const String& name : GetAvailableChainNames()) chains.insert(name);
      }
      d.content.ApplySupportedChains(chains, d.selectedTarget);
    }

    for (const Content::Part& part : d.content.GetParts()) {
      const String version = text_of(String::Format(L"%s_ver", part.name).c_str());
      if (!version.empty()) d.partVersions[part.name] = version;
    }

    ReadXmlNodeText(root, Key(present(L"lang") ? L"lang" : L"content_lang"), path, &d.lang);
    ReadXmlNodeText(root, Key(L"install_mode"), path, &d.installMode);
    ReadXmlNodeFlag(root, Key(L"migration_mode_enabled"), path, &d.migrationModeEnabled);
    ReadInstallModeEnabled(root, path, d);
    ReadXmlNodeFromSet<std::int32_t>(root, Key(L"display_recovery"), path, &d.displayRecovery, {0, 1});
    ReadXmlNodeFromSet<std::int32_t>(root, Key(L"display_scaling"), path, &d.displayScaling, {0, 1});

    std::list<String> urls;
    if (ReadXmlNodeTextList(root, Key(L"patch_info_urls/item"), path, &urls)) {
      d.patchInfoUrls.assign(urls.begin(), urls.end());
    }

    ReadSupportedLangs(root, path, d);

    const String optionsText = text_of(L"options");
    if (!optionsText.empty()) {
      std::uint32_t flags = 0;
      std::set<String> names;
      for (const String& token : SplitTextToList(optionsText, kConfigListSeparators)) {
        if (IsIntegrityOption(token) || IsIntegrityStartedOption(token)) {
          String error;
          if (ValidateIntegrityOption(token, error, false) || ValidateIntegrityStartedOption(token, error, false)) {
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

    const std::set<String> launchTypes = SplitTextToSet(text_of(L"supported_launch_types"), kConfigListSeparators);
    if (!launchTypes.empty()) d.launchTypes.SetSupported(launchTypes);
    ReadXmlNodeText(root, Key(L"stats_service_url"), path, &d.statsServiceUrl);
    ReadXmlNodeText(root, Key(L"customer_support_service_url"), path, &d.customerSupportServiceUrl);
    ReadXmlNodeText(root, Key(L"updater_publisher_key"), path, &d.updaterPublisherKey);
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // namespace zm::utils
