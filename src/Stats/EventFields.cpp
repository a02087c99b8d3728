// The fields whose values come from the configuration, the content model
// and the records of the update in progress. The configuration's lock is
// never held while the statistics lock is taken.

#include <cmath>
#include <utility>
#include <vector>

#include "Base/System/SettingValues.h"
#include "Content/Config/ContentQueries.h"
#include "Content/Config/LauncherInfo.h"
#include "Stats/Event.h"
#include "Stats/Identifiers.h"
#include "Stats/RunMode.h"
#include "Stats/Statistics.h"

namespace stats {
namespace {

using zm::utils::GetCurrentPartName;
using zm::utils::LauncherInfoSingle;

// The configuration is held only by a temporary within this statement, so callers can take the
// statistics lock once this returns.
zm::String InstalledVersion(const zm::String& part) { return LauncherInfoSingle::Instance()->GetPartVersion(part); }

}  // namespace

Event& Event::AddAutoUpdateCheck() { return AppendFlag("&auto_update_check=", IsUnattendedRunMode()); }

Event& Event::AddAutoUpdateStartInstallation() {
  return AppendFlag("&auto_update_start_installation=", IsUnattendedRunMode());
}

Event& Event::AddIsThisFirstGame() { return AppendFlag("&is_this_first_game=", IsThisFirstGame()); }

Event& Event::AddEnableUpdateSeeding() {
  return AppendFlag("&enable_update_seeding=", LauncherInfoSingle::Instance()->settings.GetSeedingMode() == 1);
}

Event& Event::AddAutoUpdates() {
  const auto type = LauncherInfoSingle::Instance()->settings.GetAutoUpdateType();
  // Checking without installing counts as automatic too; other update types give "0".
  return AppendFlag("&auto_updates=", type == zm::utils::AUTO_UPDATE_INSTALL || type == zm::utils::AUTO_UPDATE_CHECK);
}

Event& Event::AddWindowsScaling() {
  const std::int32_t step = LauncherInfoSingle::Instance()->settings.GetWindowScaling();
  // The setting is a step, not a percentage, so it is converted before it is sent.
  return AppendNumber("&windows_scaling=", static_cast<std::uint32_t>(zm::utils::GetScalingPercent(step)));
}

Event& Event::AddSpeedLimit() {
  // The flag tests the raw limit and the value is rounded down after division by 1024. A limit of
  // 1536 gives "1" and 1, while 500 gives "1" and 0, so the flag still shows a limit whose value
  // reads zero.
  const std::int64_t limit = LauncherInfoSingle::Instance()->settings.GetDownloadingSpeedLimit();
  AppendFlag("&speed_limit=", limit > 0);
  return AppendNumber("&value_speed_limit=",
                      static_cast<std::int32_t>(std::floor(static_cast<double>(limit) / 1024.0)));
}

Event& Event::AddPartId() { return pvt_AppendText("&part_id=", GetCurrentPartName().ToUtf8()); }

Event& Event::AddGameLanguage() {
  return pvt_AppendText("&game_language=", zm::String(LauncherInfoSingle::Instance()->settings.GetLang()).ToUtf8());
}

Event& Event::AddChainId() {
  return pvt_AppendText("&chain_id=", LauncherInfoSingle::Instance()->GetContent().GetSelectedChainName().ToUtf8());
}

Event& Event::AddAppTypeId() {
  return pvt_AppendText("&app_type_id=", LauncherInfoSingle::Instance()->GetContent().GetAppTypeToSave().ToUtf8());
}

// Writes the same key as AddAppTypeId, so an event that calls both carries the field twice.
Event& Event::AddCurrentPartAppTypeId() {
  zm::String type;
  {
    // content refers into the configuration, so config must stay alive for the whole block. Only
    // the copied type leaves it, and the field is appended after the configuration is released.
    auto config = LauncherInfoSingle::Instance();
    const zm::Content& content = config->GetContent();
    const zm::Content::PartInfo info = content.GetPartInfo(content.GetCurrentPartName());
    // A part without an app type of its own falls back to the one AddAppTypeId sends.
    type = info.HasAppType() ? info.GetEffectiveAppType() : content.GetAppTypeToSave();
  }
  return pvt_AppendText("&app_type_id=", type.ToUtf8());
}

Event& Event::AddPartVersion(const zm::String& part) {
  return pvt_AppendPartVersion(part, "", InstalledVersion(part));
}

Event& Event::AddPartRecordTime(StageMap map, const std::string& name) {
  // The part name is read in a statement of its own, so the configuration is released before the
  // statistics lock is taken.
  const std::string part = GetCurrentPartName().ToUtf8();
  // map selects which stage's records to read, for example installRecords. The outer parentheses
  // are needed because [] binds tighter than .*, and [] adds a default record for a part that has
  // none, so this read can change the map.
  const std::uint32_t seconds = ((*Statistics::Instance().LockUpdateStats()).*map)[part].seconds;
  return AppendNumber("&" + name + "=", seconds);
}

Event& Event::AddPartRecordInterrupted(StageMap map) {
  const std::string part = GetCurrentPartName().ToUtf8();
  const bool interrupted = ((*Statistics::Instance().LockUpdateStats()).*map)[part].interrupted;
  return AppendFlag("&interrupted=", interrupted);
}

Event& Event::AddCurrentPartVersions() {
  const zm::String part = GetCurrentPartName();
  // Here the installed version is the "from" side and the target version the "to" side. Both
  // configuration reads are finished before the statistics lock is taken.
  const zm::String from = InstalledVersion(part);
  const zm::String to = Statistics::Instance().LockUpdateStats()->targetVersions[part];
  AddPartVersionFrom(part, from);
  return AddPartVersionTo(part, to);
}

Event& Event::AddIntegrityAmountOfData() {
  return AppendNumber("&amount_of_data=", Statistics::Instance().LockUpdateStats()->integrityAmount);
}

Event& Event::AddTypeLaunch() {
  const bool manual = Statistics::Instance().LockUpdateStats()->manualIntegrity;
  return AppendField("&type_launch=", manual ? "manual" : "auto");
}

Event& Event::AddInstallInterrupted() { return AddPartRecordInterrupted(&UpdateStats::installRecords); }

Event& Event::AddInstallTime() { return AddPartRecordTime(&UpdateStats::installRecords, "install_time"); }

Event& Event::AddUnpackInterrupted() { return AddPartRecordInterrupted(&UpdateStats::unpackRecords); }

Event& Event::AddUnpackTime() { return AddPartRecordTime(&UpdateStats::unpackRecords, "unpack_time"); }

// Returns a copy, so callers work on the record without the lock. Each call copies afresh, so
// fields added by separate methods can reflect different moments of a running download.
PartDownloadRecord Event::pvt_CurrentDownloadRecord() const {
  const std::string part = GetCurrentPartName().ToUtf8();
  return Statistics::Instance().LockUpdateStats()->downloadRecords[part];
}

Event& Event::AddDownloadTorrentHashFail() { return AddTorrentHashFail(pvt_CurrentDownloadRecord()); }

Event& Event::AddDownloadAverageSpeeds() { return AddAverageSpeeds(pvt_CurrentDownloadRecord()); }

Event& Event::AddDownloadAmountOfData() { return AddAmountOfData(pvt_CurrentDownloadRecord()); }

Event& Event::AddDownloadInterrupted() { return AddInterrupted(pvt_CurrentDownloadRecord().interrupted); }

Event& Event::AddDownloadVersions() {
  const zm::String part = GetCurrentPartName();
  // One copy supplies both versions, so the pair comes from the same state of the record.
  const PartDownloadRecord record = pvt_CurrentDownloadRecord();
  AddPartVersionFrom(part, zm::String(record.versionFrom.c_str()));
  return AddPartVersionTo(part, zm::String(record.versionTo.c_str()));
}

Event& Event::AddAllPartVersions() {
  // Parts and versions are collected first, so that the configuration can be released before the
  // loop below takes the statistics lock.
  std::vector<std::pair<zm::String, zm::String>> installed;
  {
    auto config = LauncherInfoSingle::Instance();
    const zm::Content& content = config->GetContent();
    for (int index = 0; index < content.GetPartCount(); ++index) {
      const zm::String part = content.GetPartName(index);
      // Uses the config already held; InstalledVersion would ask for the instance again while this
      // block still holds it.
      installed.emplace_back(part, config->GetPartVersion(part));
    }
  }
  for (const auto& [part, version] : installed) {
    // The lock is taken anew for each part and released at the end of this statement. A part with
    // no recorded start version yields an empty text, which pvt_AppendPartVersion sends as
    // "unknown".
    const std::string from = Statistics::Instance().LockUpdateStats()->startVersions[part.ToUtf8()];
    AddPartVersionFrom(part, zm::String(from.c_str()));
    // The installed version is the "to" side here, unlike in AddCurrentPartVersions, where it is
    // the "from" side.
    AddPartVersionTo(part, version);
  }
  return *this;
}

}  // namespace stats
