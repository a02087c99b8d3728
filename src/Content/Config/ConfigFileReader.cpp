#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <list>
#include <sstream>

#include "Content/Config/LaunchCount.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/Config/SharedConfigKeys.h"
#include "Base/Process/ConfigurationLock.h"
#include "Base/Errors/ErrorText.h"
#include "Base/Errors/Exception.h"
#include "Base/Files/FileInfo.h"
#include "Base/Log/Log.h"
#include "Base/Files/WholeFile.h"
#include "Base/Xml/HtmResource.h"
#include "Base/Xml/XmlDocument.h"
#include "Base/Xml/XmlReaders.h"
#include "Platform/Errors/WindowsErrors.h"
#include "Content/Config/ContentQueries.h"
#include "Content/Config/IntegrityOptions.h"

namespace zm::utils {

namespace pt = boost::property_tree;

namespace {

constexpr wchar_t kComment[] = L"!!!DON'T EDIT, MOVE OR DELETE THIS FILE!!!";
constexpr wchar_t kVersion[] = L"3.4";

String Key(const wchar_t* name) { return String(L"/info/") + name; }

String ToText(std::int64_t value) { return String::Format(L"%I64d", value); }

}  // namespace

bool LauncherInfo::ReadConfigFile(const String& path, String& text, int* exists, String* error) {
  text.clear();
  if (exists) *exists = 0;
  if (error) error->clear();
  auto fail = [error](const String& reason) {
    if (error) *error = reason;
    return false;
  };
  ConfigurationFileLock lock;
  bool isFolder = false;
  std::uint64_t size = 0;
  if (!SysPathExists(path.c_str(), &isFolder, &size)) return fail(L"Path not found");
  if (isFolder) return fail(L"Expected path exists but not a file");
  if (exists) *exists = 1;
  if (size != 0) {
    try {
      ReadUtf8File(path, &text);
      return true;
    } catch (const SysException& e) {
      return fail(FormatErrorCode(String(), win32::HResultFromWin32(e.GetErrorCode())));
    } catch (...) {
      return fail(L"Unexpected exception during file reading");
    }
  }
  const int fd = ::open(path.ToUtf8().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(FormatErrorCode(String(), win32::HResultFromWin32(platform::Win32FromErrno(errno))));
  ::close(fd);
  return true;
}

int LauncherInfo::LoadFromData(const String& path, const String& text) {
  try {
    xml::Document document;
    if (!document.Parse(text)) {
      WriteLog(LOG_WARNING, String::Format(L"Configuration file is not a valid xml document: %s", path));
      return 0;
    }
    const xml::Node root = document.AsNode();
    Data& d = data_;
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
      if (!version.empty()) SetPartVersion(part.name, version);
    }

    ReadXmlNodeText(root, Key(present(L"lang") ? L"lang" : L"content_lang"), path, &d.lang);
    ReadXmlNodeText(root, Key(L"install_mode"), path, &d.installMode);
    ReadXmlNodeFlag(root, Key(L"migration_mode_enabled"), path, &d.migrationModeEnabled);
    ReadInstallModeEnabled(root, path, *this);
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

int LauncherInfo::LoadFromFile(const String& path) {
  String text;
  int exists = 0;
  if (!ReadConfigFile(path, text, &exists)) return 0;
  return LoadFromData(path, text);
}

void LauncherInfo::SaveToFile(const wchar_t* path) {
  WriteLaunchCount(data_.launchCount);
  try {
    const Data& d = data_;
    pt::wptree document;
    document.add(L"<xmlcomment>", kComment);
    pt::wptree& info = document.add(L"info", L"");
    info.put(L"<xmlattr>.version", kVersion);
    info.add(L"options", d.options.ToString());
    info.add(L"launcher_transport", ToText(d.launcherTransport));
    info.add(L"max_concurrency_ssd", ToText(d.maxConcurrencySsd));
    info.add(L"max_concurrency_hdd", ToText(d.maxConcurrencyHdd));
    info.add(L"display_seeding_mode", ToText(d.displaySeedingMode));
    info.add(L"seeding_mode", ToText(d.seedingMode));
    info.add(L"torrent_ports_begin", ToText(d.torrentPortsBegin));
    info.add(L"downloading_speed_limit", ToText(d.downloadingSpeedLimit));
    info.add(L"connections_limit", ToText(d.connectionsLimit));
    info.add(L"display_recovery", ToText(d.displayRecovery));
    info.add(L"display_scaling", ToText(d.displayScaling));
    info.add(L"window_scaling", ToText(d.windowScaling));
    info.add(L"display_auto_update", ToText(d.displayAutoUpdate));
    info.add(L"auto_update", ToText(d.autoUpdate));
    info.add(L"display_preload_state", ToText(d.displayPreloadState));
    info.add(L"preload_state", ToText(d.preloadState));
    const std::pair<const wchar_t*, std::int32_t> periods[] = {
        {L"auto_update_install_period", d.autoUpdateInstallPeriod},
        {L"auto_update_check_period", d.autoUpdateCheckPeriod},
        {L"auto_update_first_check_period", d.autoUpdateFirstCheckPeriod},
    };
    for (const auto& [name, value] : periods) {
      if (d.explicitKeys.count(name)) info.add(name, ToText(value));
    }
    if (d.explicitKeys.count(L"auto_update_delays")) {
      String delays;
      for (const std::int32_t delay : d.autoUpdateDelays) delays += L";" + ToText(delay);
      info.add(L"auto_update_delays", delays.TrimLeft(L";"));
    }
    if (d.explicitKeys.count(L"auto_close_period")) info.add(L"auto_close_period", ToText(d.autoClosePeriod));
    if (d.explicitKeys.count(L"auto_close_period_bg")) info.add(L"auto_close_period_bg", ToText(d.autoClosePeriodBg));
    if (!d.gameTitle.empty()) info.add(L"game_title", d.gameTitle);
    for (const Content::Part& part : d.content.GetAvailableParts()) {
      info.add(String::Format(L"%s_ver", part.name), GetPartVersion(part.name));
    }
    info.add(L"supported_chains", JoinTexts(GetAvailableChainNames(), L","));
    data_.selectedTarget = GetPreferredTarget();
    info.add(L"selected_target", d.selectedTarget);
    info.add(L"supported_launch_types", d.launchTypes.GetSupportedText());
    info.add(L"lang", d.lang);
    if (d.installModeEnabled) {
      if (IsInstallModeKnown()) info.add(L"install_mode", d.installMode);
      info.add(L"install_mode_enabled", L"1");
    }
    if (d.migrationModeEnabled) info.add(L"migration_mode_enabled", L"1");
    info.add(L"supported_langs", JoinTexts(d.supportedLangs, L","));
    info.add(L"stats_service_url", d.statsServiceUrl);
    info.add(L"customer_support_service_url", d.customerSupportServiceUrl);
    if (!d.updaterPublisherKey.empty()) info.add(L"updater_publisher_key", d.updaterPublisherKey);
    pt::wptree& urls = info.add(L"patch_info_urls", L"");
    for (const String& url : d.patchInfoUrls) urls.add(L"item", url);
    WriteTree(path, document);
  } catch (...) {
    WriteLog(LOG_ERROR, String::Format(L"Save config file: path=\"%s\"", path));
    throw UsrException(L"Save config file", String(path), 0, String());
  }
}

void LauncherInfo::WriteTree(const String& path, const pt::wptree& tree) {
  std::wostringstream stream;
  pt::write_xml(stream, tree, pt::xml_writer_make_settings<std::wstring>(L'\t', 1, L"UTF-8"));
  // CR LF line ends, whatever the writer used.
  const std::wstring written = stream.str();
  String text;
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written[i] == L'\r' && i + 1 < written.size() && written[i + 1] == L'\n') continue;
    if (written[i] == L'\n') text += L'\r';
    text += written[i];
  }
  const std::string bytes = text.ToUtf8();
  ConfigurationFileLock lock;
  // Never written unlocked: the tray updater may be reading it.
  if (!lock.Held()) {
    std::int32_t code = lock.Result();
    HresultToWin32(lock.Result(), code);
    ZM_THROW_SYS(static_cast<std::uint32_t>(code));
  }
  RemoveLeftoverTempFiles(path.c_str());
  WriteFileSafe(path.c_str(), bytes.data(), bytes.size());
}

int LauncherInfoSingle::SetLoadedXml(const String& text) {
  try {
    RefuseDeepXml(text.ToUtf8(), "");
    std::wistringstream stream(text);
    pt::wptree tree;
    pt::read_xml(stream, tree, pt::xml_parser::trim_whitespace);
    keptTree_ = std::move(tree);
    return 1;
  } catch (...) {
    return 0;
  }
}

void LauncherInfoSingle::WriteTree(const String& path, const pt::wptree& tree) {
  if (tree == keptTree_) return;
  LauncherInfo::WriteTree(path, tree);
  keptTree_ = tree;
}

}  // namespace zm::utils
