/*
 * Takes the options posted by the page, stores those that differ and turns the differences into a
 * set of effect bits. Storing and saving happen under one hold of the configuration lock, and a
 * failure in either puts the earlier configuration back. After the lock is released, the bits
 * decide what follows: stopping the update, telling the page, the tray and the collector, and
 * finally a launcher restart, an update start or a renewed retry wait. The order matters, because
 * the final choice depends on what was running or pending before the stop.
 */
#include "Launcher/Window/OptionsChange.h"

#include <climits>
#include <memory>

#include "Base/Errors/Exception.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Log/Log.h"
#include "Base/Process/ProcessOwner.h"
#include "Base/Xml/LocalizedResources.h"
#include "Content/Config/ConfigTexts.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/Config/ContentQueries.h"
#include "Launcher/Window/ActivityHost.h"
#include "Launcher/Window/IdleAndRetryTimers.h"
#include "Launcher/Window/LauncherTexts.h"
#include "Launcher/Page/PageCommandValues.h"
#include "Launcher/System/TrayControl.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Notices/LauncherRequests.h"
#include "Update/Notices/PageNotices.h"
#include "Update/Actions/Transfer/DownloadSpeedLimit.h"

using zm::String;
using zm::utils::LauncherInfo;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

namespace {

constexpr std::int32_t kDefaultTorrentPort = 6881;
constexpr std::int32_t kMaxTorrentPort = 65535;
constexpr std::uint32_t kRestartDelayMs = 1500;

// What a changed setting asks for once the configuration is saved.
enum Effect : unsigned {
  // Accompanies each of the other bits; Apply returns early without it, so an effect set alone
  // would be lost.
  kSave = 1u << 0,
  kStopUpdate = 1u << 1,
  kRestartUpdate = 1u << 2,
  kRestartLauncher = 1u << 3,
  kApplySpeedLimit = 1u << 4,
  kApplyScaling = 1u << 5,
  kApplyAutoUpdate = 1u << 6,
  kShowPreload = 1u << 7,
  kApplyChain = 1u << 8,
};

const wchar_t* ParamOrNull(const zm::http::PostCmd& command, const wchar_t* name) { return command.GetParam(name); }

// A configured check-only type compares equal to install, so a page that posts install does not
// overwrite it.
std::uint32_t CountedAsEnabled(std::uint32_t autoUpdateType) {
  return autoUpdateType == zm::utils::AUTO_UPDATE_CHECK ? zm::utils::AUTO_UPDATE_INSTALL : autoUpdateType;
}

// Steps that compare and store, under the configuration lock. A refused
// value leaves its setting as it is; refused tells which.
struct Refused {
  bool speedLimit = false;
};

// The caller must hold the configuration and be ready to undo: the language step can throw after
// earlier settings have been stored. The result is the union of the effects, and chain is filled
// only when the content choice was accepted.
unsigned StoreChangedOptions(LauncherInfo& config, const zm::http::PostCmd& command, String& chain,
                             Refused& refused) {
  unsigned effects = 0;
  LauncherInfo::Settings& settings = config.settings;

  const std::int32_t limit = zm::utils::ParseWholeNumber(ParamOrNull(command, L"downloading_speed_limit"));
  if (limit < 0) {
    WriteLog(LOG_WARNING, String::Format(L"Refused a negative download speed limit: %d", limit));
    refused.speedLimit = true;
  } else if (static_cast<std::uint32_t>(limit) != settings.GetDownloadingSpeedLimit()) {
    settings.SetDownloadingSpeedLimit(static_cast<std::uint32_t>(limit));
    zm::utils::LogSpeedLimit(static_cast<std::uint32_t>(limit));
    // Asks for a stop but not for a start: Apply resumes an update that was running, and an idle
    // one stays idle.
    effects |= kSave | kStopUpdate | kApplySpeedLimit;
  }

  const std::int32_t step = zm::utils::ParseWindowScaling(ParamOrNull(command, L"window_scaling_percent"));
  // A stored 0 stands for step 1, so a posted 1 is no change and causes no save.
  const std::int32_t configuredStep = settings.GetWindowScaling() == 0 ? 1 : settings.GetWindowScaling();
  if (step != configuredStep) {
    settings.SetWindowScaling(step);
    effects |= kSave | kApplyScaling;
  }

  const std::int32_t seeding = zm::utils::SeedingStateFromText(ParamOrNull(command, L"seeding_mode"));
  if (seeding != settings.GetSeedingMode()) {
    settings.SetSeedingMode(seeding);
    effects |= kSave | kRestartLauncher;
  }

  const std::uint32_t autoUpdate = zm::utils::AutoUpdateTypeFromText(ParamOrNull(command, L"auto_update_type"));
  if (autoUpdate != CountedAsEnabled(settings.GetAutoUpdateType())) {
    settings.SetAutoUpdateType(autoUpdate);
    effects |= kSave | kApplyAutoUpdate;
  }

  const std::int32_t preload = zm::utils::PreloadStateFromText(ParamOrNull(command, L"preload_state"));
  // Compared in normalized form, so a stored value that only normalizes to the posted one is left
  // alone.
  if (preload != zm::utils::NormalizePreloadState(settings.GetPreloadState())) {
    settings.SetPreloadState(preload);
    effects |= kSave | kStopUpdate | kShowPreload;
    // Enabling preload starts the update even if none was running. Any other new state only
    // resumes one that ran.
    if (preload == zm::utils::PRELOAD_ENABLE) effects |= kRestartUpdate;
  }

  std::int32_t port = zm::utils::LeadingDecimal(ParamOrNull(command, L"torrent_port"));
  // Only values below 1 fall back to the default: 0 becomes 6881, while 70000 goes on to the
  // refusal below.
  if (port < 1) port = kDefaultTorrentPort;
  if (port > kMaxTorrentPort) {
    // No such port: the configured one stays, as the page keeps it.
    WriteLog(LOG_WARNING, String::Format(L"Refused torrent port %d: ports end at %d", port, kMaxTorrentPort));
  } else if (port != settings.GetTorrentPortsBegin()) {
    settings.SetTorrentPortsBegin(port);
    effects |= kSave | kRestartLauncher;
  }

  const wchar_t* posted = ParamOrNull(command, L"lang");
  const String lang(posted ? posted : L"");
  if (lang != settings.GetLang()) {
    // A language without a page folder fails the whole command; the options stored above are
    // undone by the caller.
    if (!zm::utils::LocalizedResources::Instance().GetHtmlFolder(lang.c_str(), L"en")) ZM_THROW_USR(L"Inner error!");
    settings.SetLang(lang.c_str());
    // Fetched again in the new language after the restart.
    for (const String& part : zm::utils::GetLangDependentParts()) config.SetPartVersion(part, L"unknown");
    effects |= kSave | kRestartLauncher;
  }

  const wchar_t* content = ParamOrNull(command, L"content");
  // The literal text "undefined" counts as no choice, like a missing parameter.
  if (content && String(content) != L"undefined") {
    zm::Content& model = config.GetContent();
    // The first call's result decides whether the choice counts at all; a refused one leaves
    // effects and chain untouched. Apply calls once more with both flags false after the update
    // has been stopped.
    if (model.SetPreferredChain(content, true, false)) {
      model.SetPreferredChain(content, false, true);
      chain = content;
      effects |= kSave | kStopUpdate | kRestartUpdate | kApplyChain;
    }
  }
  return effects;
}

void PostSaveFailedBox(const String& path) {
  PostComposedMessageBox(
      LauncherText(L"UPDATE_PROCESS").c_str(), LauncherText(L"ERROR_TITLE").c_str(),
      String::Format(LauncherText(L"APP_ERROR_SAVE_CONFIG_FILE").c_str(), zm::utils::MakeUiPathSpan(path))
          .c_str(),
      nullptr, LauncherText(L"ERROR_FOOTER").c_str(), MBF_OK | MBF_ICONERROR, 0);
}

}  // namespace

OptionsChange::OptionsChange(IdleAndRetryTimers& timers, ActivityHost& activities,
                             std::function<void()> applyWindowScaling, std::function<std::uint32_t()> runMode)
    : timers_(timers),
      activities_(activities),
      applyWindowScaling_(std::move(applyWindowScaling)),
      runMode_(std::move(runMode)) {}

// A failed store or save ends the command after the rollback, with no effect carried out. Only a
// failed save also puts a box before the user.
void OptionsChange::Apply(const zm::http::PostCmd& command) {
  const wchar_t* configured = zm::utils::LauncherPaths::Instance().GetPaths().GetLauncherInfoFilePath();
  const String path(configured ? configured : L"");
  unsigned effects = 0;
  String chain;
  Refused refused;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    // Both snapshots must be taken before the first change, since StoreChangedOptions works on the
    // live configuration and its content.
    const std::shared_ptr<LauncherInfo> saved = config->Clone();
    const zm::Content::ProcessingStatePtr state = config->GetContent().CreateProcessingState();
    // Puts the whole configuration back first, then the content's processing state on top of it.
    const auto rollBack = [&] {
      config->Assign(saved);
      config->GetContent().RestoreProcessingState(state);
    };
    try {
      effects = StoreChangedOptions(*config, command, chain, refused);
    } catch (const zm::Exception& e) {
      // Nothing of a command that failed half-way stays.
      rollBack();
      WriteLog(LOG_ERROR, String::Format(L"%s: %s", String(e.What()), e.Message()));
      return;
    }
    if (effects & kSave) {
      try {
        // Saved under the same lock as the changes, so a failed save is rolled back before another
        // holder of the lock can see the new values.
        config->SaveToFile(path.c_str());
      } catch (const zm::Exception& e) {
        rollBack();
        WriteLog(LOG_ERROR, String::Format(L"%s: %s", String(e.What()), e.Message()));
        PostSaveFailedBox(path);
        return;
      }
    }
  }
  // Sends the configured limit back so the page doesn't go on showing the refused one. It stands
  // before the early return because a refusal by itself sets no effect.
  if (refused.speedLimit) {
    std::uint32_t kept;
    {
      auto config = zm::utils::LauncherInfoSingle::Instance();
      kept = config->settings.GetDownloadingSpeedLimit();
    }
    PostSetOptDownloadingSpeedLimit(kept);
  }
  if (!(effects & kSave)) return;

  // The configuration's lock is free from here on: stopping the update
  // waits for a worker that may need it.
  const bool retryPending = timers_.IsRetryPending();
  // Whether a retry was pending had to be read before this call, which ends the wait. The last
  // branch below starts it again if nothing stronger happens.
  timers_.StopRetryTimer(true);
  IdleAndRetryTimers::ResetRetryRecord();
  // Read before the stop: the difference between this and the later state shows that an update has
  // to be started again.
  const bool updateRan = activities_.IsUpdateActivityRunning();
  if (effects & (kStopUpdate | kRestartLauncher)) activities_.StopUpdateActivity();

  std::uint32_t limit;
  std::uint32_t autoUpdate;
  std::int32_t preload;
  {
    // The values are copied under a short second hold of the lock, so that the notices below are
    // sent without it.
    auto config = zm::utils::LauncherInfoSingle::Instance();
    if (effects & kApplyChain) config->GetContent().SetPreferredChain(chain, false, false);
    limit = config->settings.GetDownloadingSpeedLimit();
    autoUpdate = config->Fields().autoUpdate;
    preload = config->settings.GetPreloadState();
  }
  if (effects & kApplySpeedLimit) {
    ApplyDownloadSpeedLimit(limit);
    PostSetOptDownloadingSpeedLimit(limit);
    stats::ReportToCollector([](stats::StatisticsCollector& collector) { collector.UpdateSpeedLimitedFlag(); });
  }
  // The callback may be empty, in which case the new scale is stored but not applied here.
  if ((effects & kApplyScaling) && applyWindowScaling_) applyWindowScaling_();
  // When the owner check fails, the new type is saved, but the page, the tray and the idle wait
  // are not told.
  if ((effects & kApplyAutoUpdate) && CheckProcessOwner(nullptr)) {
    PostSetOptAutoUpdateType(autoUpdate);
    UpdateTrayStartup();
    // Operation 1 renews a pending idle wait with the new setting. If automatic updates are now
    // disabled, OnModifyShutdownTimer stops the wait and starts none.
    PostModifyShutdownTimer(1);
    SendTrayRequest(L"sync", runMode_ ? runMode_() : 0, String());
  }
  if (effects & kShowPreload) PostSetOptPreloadState(preload);

  // The strongest effect wins. A new language together with a new speed limit ends in a launcher
  // restart only, and the stopped update is not started again in this process.
  if (effects & kRestartLauncher) {
    timers_.StopIdleShutdownTimer(true);
    ScheduleLauncherRestart(kRestartDelayMs, false, nullptr);
  } else if ((updateRan && !activities_.IsUpdateActivityRunning()) || (effects & kRestartUpdate)) {
    // The idle wait is ended first so that it can't run out under the update started next.
    timers_.StopIdleShutdownTimer(true);
    activities_.StartUpdateActivity();
  } else if (retryPending) {
    // Reached, for example, when only the window scale changed while a retry was pending: the wait
    // begins anew from the reset record.
    timers_.StartRetryTimer();
  }
}
