/*
 * Builds the property tree of the configuration file from LauncherInfo::Data, with a child of info
 * for each setting. Many settings are written each time, while others depend on explicitKeys, a
 * mode flag or a non-empty text. The order of the add calls is the order of the elements in the
 * file. Nothing here touches the disk.
 */
#include "Content/Config/ConfigFileWriter.h"

#include <utility>

#include "Base/Text/String.h"
#include "Content/Config/ContentQueries.h"

namespace zm::utils {

namespace pt = boost::property_tree;

namespace {

constexpr wchar_t kComment[] = L"!!!DON'T EDIT, MOVE OR DELETE THIS FILE!!!";
constexpr wchar_t kVersion[] = L"3.4";

// The parameter is 64 bits wide to match the %I64d format.
String ToText(std::int64_t value) { return String::Format(L"%I64d", value); }

}  // namespace

pt::wptree ConfigFileWriter::Build() const {
  const LauncherInfo::Data& d = data_;
  pt::wptree document;
  document.add(L"<xmlcomment>", kComment);
  // info refers to the node inside document, so what is added to it goes straight into the
  // returned tree.
  pt::wptree& info = document.add(L"info", L"");
  // The XML writer of property_tree turns children of xmlattr into attributes, here version="3.4"
  // on the info element.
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
  // Only periods named in explicitKeys are written, so a value that was not given explicitly is
  // not fixed in the file.
  for (const auto& [name, value] : periods) {
    if (d.explicitKeys.count(name)) info.add(name, ToText(value));
  }
  if (d.explicitKeys.count(L"auto_update_delays")) {
    String delays;
    // Each delay brings its separator in front and the trim removes the first one: 60 and 300 give
    // ;60;300 and then 60;300.
    for (const std::int32_t delay : d.autoUpdateDelays) delays += L";" + ToText(delay);
    info.add(L"auto_update_delays", delays.TrimLeft(L";"));
  }
  if (d.explicitKeys.count(L"auto_close_period")) info.add(L"auto_close_period", ToText(d.autoClosePeriod));
  if (d.explicitKeys.count(L"auto_close_period_bg")) info.add(L"auto_close_period_bg", ToText(d.autoClosePeriodBg));
  if (!d.gameTitle.empty()) info.add(L"game_title", d.gameTitle);
  // Versions are written for the available parts only, under the same kind of key that
  // ConfigFileReader looks up, the part name followed by _ver.
  for (const Content::Part& part : d.content.GetAvailableParts()) {
    info.add(String::Format(L"%s_ver", part.name), d.GetPartVersion(part.name));
  }
  // The list comes from the chains available now, not from text kept from an earlier read.
  info.add(L"supported_chains", JoinTexts(GetAvailableChainNames(), L","));
  info.add(L"selected_target", d.selectedTarget);
  info.add(L"supported_launch_types", d.launchTypes.GetSupportedText());
  info.add(L"lang", d.lang);
  // An unknown install mode is left out, but the enabled flag is still written.
  if (d.installModeEnabled) {
    if (d.IsInstallModeKnown()) info.add(L"install_mode", d.installMode);
    info.add(L"install_mode_enabled", L"1");
  }
  if (d.migrationModeEnabled) info.add(L"migration_mode_enabled", L"1");
  info.add(L"supported_langs", JoinTexts(d.supportedLangs, L","));
  info.add(L"stats_service_url", d.statsServiceUrl);
  info.add(L"customer_support_service_url", d.customerSupportServiceUrl);
  if (!d.updaterPublisherKey.empty()) info.add(L"updater_publisher_key", d.updaterPublisherKey);
  pt::wptree& urls = info.add(L"patch_info_urls", L"");
  // An empty list leaves patch_info_urls as an element without items.
  for (const String& url : d.patchInfoUrls) urls.add(L"item", url);
  return document;
}

}  // namespace zm::utils
