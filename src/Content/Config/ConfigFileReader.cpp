/*
 * Parses the configuration text and copies its keys into the LauncherInfo::Data it was given. The
 * shared keys are read first, then the chains are worked out, and the part versions follow, looked
 * up by the names of the parts that the content lists. The XML readers store only accepted values,
 * so a missing or refused key leaves its field as it was.
 */
#include "Content/Config/ConfigFileReader.h"

#include <set>

#include "Base/Log/Log.h"
#include "Base/Xml/XmlDocument.h"
#include "Base/Xml/XmlReaders.h"
#include "Content/Config/ContentQueries.h"
#include "Content/Config/IntegrityOptions.h"
#include "Content/Config/SharedConfigKeys.h"

namespace zm::utils {

namespace {

// The path is absolute, so it finds the same element from whichever node the search starts.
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
    // A missing key and an empty element both come back as an empty string; present tells them
    // apart.
    auto text_of = [&](const wchar_t* name) {
      String value;
      ReadXmlNodeText(root, Key(name), path, &value);
      return value;
    };

    // The keys the tray updater reads too, then the launcher's own.
    ReadSharedConfigKeys(root, path, d);

    ReadXmlNodeFromSet<std::int32_t>(root, Key(L"display_preload_state"), path, &d.displayPreloadState, {0, 1});
    ReadXmlNodeFromSet<std::int32_t>(root, Key(L"preload_state"), path, &d.preloadState, {0, 1, 2});
    ReadXmlNodeText(root, Key(L"selected_target"), path, &d.selectedTarget);

    // Presence decides, not content: an empty supported_chains still wins over supported_clients.
    const String chainsText = present(L"supported_chains") ? text_of(L"supported_chains") : text_of(L"supported_clients");
    std::set<String> chains = SplitTextToSet(chainsText, kConfigListSeparators);
    MapLegacySupportedChains(chains);
    if (!chains.empty() || !d.selectedTarget.empty()) {
      // A selected target without any listed chain is applied against all the available chain
      // names.
      if (chains.empty()) {
        for (const String& name : GetAvailableChainNames()) chains.insert(name);
      }
      d.content.ApplySupportedChains(chains, d.selectedTarget);
    }

    for (const Content::Part& part : d.content.GetParts()) {
      const String version = text_of(String::Format(L"%s_ver", part.name).c_str());
      if (!version.empty()) d.partVersions[part.name] = version;
    }

    ReadXmlNodeFlag(root, Key(L"migration_mode_enabled"), path, &d.migrationModeEnabled);
    const std::set<String> launchTypes = SplitTextToSet(text_of(L"supported_launch_types"), kConfigListSeparators);
    // An empty list leaves the supported launch types as they were.
    if (!launchTypes.empty()) d.launchTypes.SetSupported(launchTypes);
    ReadXmlNodeText(root, Key(L"updater_publisher_key"), path, &d.updaterPublisherKey);
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // namespace zm::utils
