/*
 * Holds the launcher configuration record in memory and moves it to and from its XML file and the
 * stored launch count. Loading passes the file's text to ConfigFileReader, which fills the
 * record's fields in place; saving builds a tree from the same fields and hands it to the virtual
 * WriteTree. The settings view keeps no values, only a pointer to its owner, so copying must move
 * the data and leave that pointer alone. Methods here take no lock themselves, except
 * GetCustomerSupportLink, which goes through the process-wide instance.
 */
#include "Content/Config/LauncherInfo.h"

#include <tuple>

#include "Base/Errors/Exception.h"
#include "Base/Log/Log.h"
#include "Base/Xml/LocalizedResources.h"
#include "Content/Config/ConfigFileReader.h"
#include "Content/Config/ConfigFileStorage.h"
#include "Content/Config/ConfigFileWriter.h"
#include "Content/Config/ConfigTexts.h"
#include "Content/Config/ContentQueries.h"
#include "Content/Config/LanguageFilter.h"
#include "Content/Config/LaunchCount.h"
#include "Content/Config/SharedConfigKeys.h"

namespace zm::utils {

// 0 is a valid answer, so a caller that must notice unknown words passes a fallback that is no
// bit: ReadOptions uses -1 and ORs the rest, so "default;force_updaters" gives 0 | 0x2000.
std::int32_t InstallModeFromText(const String& word, std::int32_t fallback) {
  if (word.empty() || word == L"default") return 0;
  if (word == L"force_bindiffs") return INSTALL_MODE_FORCE_BINDIFFS;
  if (word == L"force_updaters") return INSTALL_MODE_FORCE_UPDATERS;
  if (word == L"apply_updates") return INSTALL_MODE_APPLY_UPDATES;
  return fallback;
}

// Takes one bit at a time: a combination such as 0x3000 gives null, which is why ToString asks for
// each bit separately.
const wchar_t* InstallModeName(std::uint32_t bit) {
  switch (bit) {
    case 0: return L"default";
    case INSTALL_MODE_FORCE_BINDIFFS: return L"force_bindiffs";
    case INSTALL_MODE_FORCE_UPDATERS: return L"force_updaters";
    case INSTALL_MODE_APPLY_UPDATES: return L"apply_updates";
    default: return nullptr;
  }
}

// Applied when the setting is read, not when it is stored: the record keeps the raw number, so 0
// and 1 act alike yet compare as different records.
AUTO_UPDATE_TYPE ClampAutoUpdateType(std::uint32_t value) {
  if (value == 0) return AUTO_UPDATE_DISABLED;
  return value >= AUTO_UPDATE_INVALID ? AUTO_UPDATE_INVALID : static_cast<AUTO_UPDATE_TYPE>(value);
}

// Replaces the names instead of merging them, so an empty set clears them; the install-mode bits
// stay as they are.
void LauncherOptions::SetIntegrityOptions(const std::set<String>& names) {
  for (const String& name : GetAll()) Remove(name);
  for (const String& name : names) Insert(name);
}

String LauncherOptions::JoinIntegrityOptions() const {
  String text;
  for (const String& name : GetAll()) text += L";" + name;
  return text;
}

// With bits 0x1000 and 0x4000 and the name "x" the result is
// "default;force_bindiffs;apply_updates;x". The leading "default" adds no bit when read back, and
// it lets every later word start with ";".
String LauncherOptions::ToString() const {
  String text = L"default";
  if (Get() != 0) {
    for (const std::uint32_t bit : {INSTALL_MODE_FORCE_BINDIFFS, INSTALL_MODE_FORCE_UPDATERS, INSTALL_MODE_APPLY_UPDATES}) {
      // Each bit in the list needs its own case in InstallModeName, or a null pointer would be
      // appended here.
      if (HasAll(bit)) text += String(L";") + InstallModeName(bit);
    }
  }
  return text + JoinIntegrityOptions();
}

// The casts select the comparison of each base; a plain *this == other would call this operator
// again without end.
bool LauncherOptions::operator==(const LauncherOptions& other) const {
  return static_cast<const Flags&>(*this) == other && static_cast<const StringSet&>(*this) == other;
}

// A new field must be added to both lists at the same position, otherwise records that differ only
// in it compare as equal.
bool LauncherInfo::Data::operator==(const Data& o) const {
  return std::tie(partVersions, selectedTarget, explicitKeys, content, launchTypes, launcherTransport,
                  maxConcurrencyHdd, maxConcurrencySsd, torrentPortsBegin, updateProtocolVersion, launchCount,
                  seedingMode, displaySeedingMode, downloadingSpeedLimit, connectionsLimit, displayAutoUpdate,
                  autoUpdateInstallPeriod, autoUpdateCheckPeriod, autoUpdateFirstCheckPeriod, autoClosePeriod,
                  autoClosePeriodBg, preloadState, displayPreloadState, installModeEnabled, migrationModeEnabled,
                  displayRecovery, displayScaling, retryRecord, lang, installMode, statsServiceUrl,
                  customerSupportServiceUrl, updaterPublisherKey, gameTitle, windowScaling, patchInfoUrls, supportedLangs, options,
                  autoUpdate, autoUpdateDelays) ==
         std::tie(o.partVersions, o.selectedTarget, o.explicitKeys, o.content, o.launchTypes, o.launcherTransport,
                  o.maxConcurrencyHdd, o.maxConcurrencySsd, o.torrentPortsBegin, o.updateProtocolVersion,
                  o.launchCount, o.seedingMode, o.displaySeedingMode, o.downloadingSpeedLimit, o.connectionsLimit,
                  o.displayAutoUpdate, o.autoUpdateInstallPeriod, o.autoUpdateCheckPeriod,
                  o.autoUpdateFirstCheckPeriod, o.autoClosePeriod, o.autoClosePeriodBg, o.preloadState,
                  o.displayPreloadState, o.installModeEnabled, o.migrationModeEnabled, o.displayRecovery,
                  o.displayScaling, o.retryRecord, o.lang, o.installMode, o.statsServiceUrl,
                  o.customerSupportServiceUrl, o.updaterPublisherKey, o.gameTitle, o.windowScaling, o.patchInfoUrls, o.supportedLangs,
                  o.options, o.autoUpdate, o.autoUpdateDelays);
}

// The count stays 1 when no stored one can be read.
LauncherInfo::LauncherInfo() {
  settings.SetLaunchCount(1);
  std::int32_t count = 1;
  if (ReadLaunchCount(count)) settings.SetLaunchCount(count);
}

// The settings view keeps pointing at its own record.
LauncherInfo::LauncherInfo(const LauncherInfo& other) : settings(this), data_(other.data_) {}

// The settings member is left out on purpose: copying it would make this record's setters change
// the other record.
LauncherInfo& LauncherInfo::operator=(const LauncherInfo& other) {
  data_ = other.data_;
  return *this;
}

// Not a full reset: fields that neither this nor SetSharedConfigDefaults sets, such as the launch
// count, the options and the supported languages, keep their values.
void LauncherInfo::SetDefaults() {
  SetSharedConfigDefaults(data_);
  settings.SetMigrationModeEnabled(false);
  settings.SetPreloadState(PRELOAD_NOT_SET);
  settings.SetDisplayPreloadState(DISPLAY_PRELOAD_SHOW);
  data_.content.ApplySupportedChains({}, data_.selectedTarget);
  data_.launchTypes.SetSupported({});
  for (const Content::Part& part : data_.content.GetParts()) SetPartVersion(part.name, L"unknown");
}

// The clone's settings view points at the clone, so edits reach this record only when they are
// handed back through Assign.
std::shared_ptr<LauncherInfo> LauncherInfo::Clone() const {
  // A plain record: what the process-wide instance adds is not copied.
  return std::make_shared<LauncherInfo>(static_cast<const LauncherInfo&>(*this));
}

// A null source leaves the record unchanged.
void LauncherInfo::Assign(const std::shared_ptr<LauncherInfo>& source) {
  if (source) data_ = source->data_;
}

String LauncherInfo::Data::GetPartVersion(const String& part) const {
  const auto found = partVersions.find(part);
  return found == partVersions.end() ? String(L"unknown") : found->second;
}

// Both forms of "not set" count: the empty text of a new record and the "unknown" that the
// defaults write.
bool LauncherInfo::Data::IsInstallModeKnown() const { return !installMode.empty() && installMode != L"unknown"; }

String LauncherInfo::GetPartVersion(const String& part) const { return data_.GetPartVersion(part); }

bool LauncherInfo::IsInstallModeKnown() const { return data_.IsInstallModeKnown(); }

bool LauncherInfo::IsSupportedLang(const String& code) const {
  if (code.empty()) return false;
  for (const String& lang : data_.supportedLangs) {
    if (lang == code) return true;
  }
  return false;
}

void LauncherInfo::FilterLangs(const String& source) {
  // A language chosen anew makes the language-dependent parts unknown.
  if (!LanguageFilter(LocalizedResources::Instance()).Apply(data_.supportedLangs, data_.lang, source)) return;
  for (const String& part : GetLangDependentParts()) SetPartVersion(part, L"unknown");
}

std::optional<String> LauncherInfo::GetCustomerSupportLink(int kind) {
  // The kind only decides whether there is a link; it does not alter the link itself.
  if (kind < 1 || kind > 3) return std::nullopt;
  String url;
  String language;
  {
    // The getters return pointers into the record's strings, so both texts are copied while the
    // lock is held; the block then ends it before the formatting.
    auto config = LauncherInfoSingle::Instance();
    url = config->settings.GetCustomerSupportServiceUrl();
    language = config->settings.GetLang();
  }
  return FormatCustomerSupportLink(url, language);
}

bool LauncherInfo::ReadConfigFile(const String& path, String& text, int* exists, String* error) {
  return ConfigFileStorage(path).Read(text, exists, error);
}

int LauncherInfo::LoadFromData(const String& path, const String& text) {
  return ConfigFileReader(data_, path).Apply(text);
}

// 0 stands for an unreadable file as well as for text that is no XML; in the first case no field
// has been touched.
int LauncherInfo::LoadFromFile(const String& path) {
  String text;
  int exists = 0;
  if (!ReadConfigFile(path, text, &exists)) return 0;
  return LoadFromData(path, text);
}

void LauncherInfo::SaveToFile(const wchar_t* path) {
  // Outside the try block, so an exception from here would reach the caller without the "Save
  // config file" wrapping.
  WriteLaunchCount(data_.launchCount);
  try {
    // Refreshed before the tree is built so that the file gets the current target; the record
    // keeps the new value even if writing then fails.
    data_.selectedTarget = GetPreferredTarget();
    // On the process-wide instance this call reaches the override, which skips a tree equal to the
    // last one read or written.
    WriteTree(path, ConfigFileWriter(data_).Build());
  } catch (...) {
    WriteLog(LOG_ERROR, String::Format(L"Save config file: path=\"%s\"", path));
    throw UsrException(L"Save config file", String(path), 0, String());
  }
}

// Writes unconditionally. The override remembers a tree only after this returns, so a write that
// throws is tried again at the next save.
void LauncherInfo::WriteTree(const String& path, const boost::property_tree::wptree& tree) {
  ConfigFileStorage(path).Write(tree);
}

}  // namespace zm::utils
