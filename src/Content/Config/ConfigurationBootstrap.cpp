/*
 * Builds the launcher's starting configuration from the command line and the configuration file,
 * working on the shared LauncherInfoSingle instance. LoadConfiguration takes the protocol, session
 * and chain options, sets the defaults, loads the file over them and then applies the remaining
 * options, so that these win over the file. pvt_TakeValue fetches option values and strikes the
 * names off unconsumed_; what is left at the end is logged as unknown. ApplyConfigUpdate looks at
 * the loaded settings as well as at -commit, so it belongs after LoadConfiguration.
 */
#include "Content/Config/ConfigurationBootstrap.h"

#include "Content/Config/ConfigTexts.h"
#include "Content/Config/LauncherInfo.h"
#include "Base/Errors/Exception.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Log/Log.h"
#include "Base/Text/NumberText.h"
#include "Content/Config/CommittableVersion.h"
#include "Content/Config/ContentQueries.h"
#include "Content/Config/IntegrityOptions.h"

namespace zm::utils {
namespace {

// 32 upper-case hexadecimal digits, nothing else.
bool IsSessionId(const String& id) {
  // LoadConfiguration upper-cases the text first, so an id given in lower case passes too.
  if (id.size() != 32) return false;
  for (const wchar_t c : id) {
    if (!((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F'))) return false;
  }
  return true;
}

}  // namespace

// Returns the option's first value, or null when it is missing or empty. used is the number of
// values the caller reads and serves only the warning about excess ones. The name is struck off
// before the value is checked, so an empty option is not reported as unknown as well.
const wchar_t* ConfigurationBootstrap::pvt_TakeValue(const wchar_t* name, unsigned used, bool warnEmpty) {
  unconsumed_.erase(name);
  const wchar_t* value = options_.GetValue(name, 0);
  if (!value || !*value) {
    if (warnEmpty) WriteLog(LOG_WARNING, String::Format(L"Received empty %s option", name));
    return nullptr;
  }
  if (options_.GetValueCount(name) > used) {
    WriteLog(LOG_WARNING, String::Format(L"Received excessive %s option parameters, only %u is used", name, used));
  }
  return value;
}

bool ConfigurationBootstrap::LoadConfiguration() {
  unconsumed_ = options_.GetOptionNames();
  commitVersion_.clear();
  WriteLog(LOG_INFO, L"Loading configuration...");
  auto config = LauncherInfoSingle::Instance();
  bool result = true;

  if (options_.Has(L"-protocol")) {
    if (const wchar_t* protocol = pvt_TakeValue(L"-protocol", 1, true)) {
      std::int32_t number = 0;
      // The value must parse as the integer 1; anything else marks the specification as invalid.
      // An option with an empty value does not get here and leaves the flag as it was.
      validSpecification_ = ParseInt32(protocol, number) && number == 1;
      if (!validSpecification_) WriteLog(LOG_ERROR, String::Format(L"Received invalid -protocol option (%s) ", protocol));
    }
  }
  if (options_.Has(L"-session_id")) {
    if (const wchar_t* given = pvt_TakeValue(L"-session_id", 1, true)) {
      String id(given);
      id.ToUpper();
      if (IsSessionId(id)) {
        sessionId_ = id;
      } else {
        WriteLog(LOG_ERROR, String::Format(L"Received invalid -session_id option (%s) ", given));
      }
    }
  }

  if (!options_.Has(L"-chains")) {
    config->GetContent().LoadChainsConfig(String());
  } else if (const wchar_t* chains = pvt_TakeValue(L"-chains", 1, true)) {
    saveAppTypeFile_ = true;
    config->GetContent().LoadChainsConfig(chains);
  }
  config->GetLaunchTypes().Load(String());
  // The defaults must be set before the file is loaded; set afterwards, they would overwrite what
  // it gave.
  config->SetDefaults();

  const String path = LauncherPaths::Instance().GetPaths().GetLauncherInfoFilePath();
  WriteLog(LOG_INFO, String::Format(L"Process configuration file: '%s'", path));
  String text;
  String error;
  int exists = 0;
  if (LauncherInfo::ReadConfigFile(path, text, &exists, &error)) {
    if (!config->LoadFromData(path, text)) {
      // It still holds the installed versions and the service: a start on
      // the defaults would save over them.
      WriteLog(LOG_ERROR, String::Format(L"Configuration file loading failed. '%s'", L"Not a configuration document"));
      result = false;
    } else {
      static_cast<LauncherInfoSingle*>(config.Get())->SetLoadedXml(text);
    }
  } else if (exists) {
    // exists separates an unreadable file from a missing one: the first makes the load fail, the
    // second goes on with the defaults and a warning.
    WriteLog(LOG_ERROR, String::Format(L"Configuration file loading failed. '%s'", error));
    result = false;
  } else {
    WriteLog(LOG_WARNING, L"Missing file. Using configuration defaults");
  }

  // This runs even after a failed load, so the options are still checked and logged; the returned
  // result carries the failure.
  pvt_ApplyCommandLine();
  return result;
}

void ConfigurationBootstrap::pvt_ApplyCommandLine() {
  auto config = LauncherInfoSingle::Instance();
  Content& content = config->GetContent();

  for (const String& name : options_.GetOptionNames()) {
    String option = name;
    option.TrimLeft(L"-");
    // Equal sizes mean that nothing was trimmed, so a name without a leading dash is passed over.
    if (option.empty() || option.size() == name.size() || !IsIntegrityOption(option)) continue;
    unconsumed_.erase(name);
    // Only integrity options get here: the first check's reason is the one that says why.
    String reason;
    String startedReason;
    if (ValidateIntegrityOption(option, reason, false) || ValidateIntegrityStartedOption(option, startedReason, false)) {
      // Legacy names are mapped only after validation: the checks see the option as given, without
      // its dashes, and the settings receive the mapped name.
      MapLegacyIntegrityOption(option);
      config->settings.GetOptions().Insert(option);
      manualIntegrityLaunch_ = true;
      if (options_.GetValueCount(name) > 0) {
        WriteLog(LOG_WARNING, String::Format(L"Received excessive %s option parameters, none used", name));
      }
    } else {
      WriteLog(LOG_WARNING, String::Format(L"Received invalid integrity option: %s", reason));
    }
  }

  if (options_.Has(L"-resources")) {
    if (const wchar_t* mode = pvt_TakeValue(L"-resources", 2, true)) {
      // A language the texts do not know is replaced by the language
      // filter before anything uses it.
      const wchar_t* language = options_.GetValue(L"-resources", 1);
      config->settings.SetInstallMode(mode);
      config->settings.SetInstallModeEnabled(true);
      config->settings.SetLang(language ? language : L"");
    }
  }
  if (options_.Has(L"-switch_to")) {
    if (const wchar_t* chain = pvt_TakeValue(L"-switch_to", 1, true)) {
      WriteLog(LOG_INFO, String::Format(L"Applying -switch_to %s option", chain));
      String name(chain);
      MapLegacyContentName(name);
      if (content.SetPreferredChain(name, false, false)) saveAppTypeFile_ = true;
    }
  }
  // This comes after -switch_to, so when both are given the chain found for the target is set
  // last.
  if (options_.Has(L"-select_target")) {
    if (const wchar_t* target = pvt_TakeValue(L"-select_target", 1, true)) {
      WriteLog(LOG_INFO, String::Format(L"Applying -select_target %s option", target));
      const String chain = content.FindAvailableChainByTarget(target);
      if (content.IsChainAvailable(chain)) {
        if (content.SetPreferredChain(chain, false, false)) saveAppTypeFile_ = true;
      } else {
        WriteLog(LOG_WARNING, String::Format(L"Target value '%s' does not suit any supported chain", target));
      }
    }
  }
  if (options_.Has(L"-select_auto_update")) {
    if (const wchar_t* value = pvt_TakeValue(L"-select_auto_update", 1, true)) {
      std::int32_t number = 0;
      // The cast lets one comparison cover both ends: -1 becomes 4294967295 and is refused like a
      // number above AUTO_UPDATE_CHECK.
      if (ParseInt32(value, number) && static_cast<std::uint32_t>(number) <= AUTO_UPDATE_CHECK) {
        config->settings.SetAutoUpdateType(static_cast<std::uint32_t>(number));
        WriteLog(LOG_INFO, String::Format(L"Applying -select_auto_update %s option",
                                          AutoUpdateTypeToString(static_cast<std::uint32_t>(number))));
      } else {
        WriteLog(LOG_WARNING, String::Format(L"Received invalid -select_auto_update option (%s)", value));
      }
    }
  }
  if (options_.Has(L"-commit")) {
    unconsumed_.erase(L"-commit");
    if (options_.GetValueCount(L"-commit") == 0) {
      WriteLog(LOG_WARNING, L"Received empty -commit option");
    } else if (options_.GetValueCount(L"-commit") > 1) {
      WriteLog(LOG_WARNING, L"Received excessive -commit option parameters, only 1 is used");
    }
    // Whoever started us, only a version is stored as the system part's.
    const String version(options_.GetValue(L"-commit", 0) ? options_.GetValue(L"-commit", 0) : L"");
    // LoadConfiguration cleared commitVersion_ at its start, so it stays empty after a refused
    // version.
    if (IsCommittableVersion(version)) {
      commitVersion_ = version;
    } else if (!version.empty()) {
      WriteLog(LOG_ERROR, String::Format(L"Received invalid -commit option (%s) ", version));
    }
  }
  // These names are struck off without being acted on here, so that the check below does not
  // report them as unknown.
  for (const wchar_t* always : {L"-restart", L"-postinstall", L"-check_updates", L"-openports", L"-background"}) {
    unconsumed_.erase(always);
  }
  if (!unconsumed_.empty()) {
    String names;
    for (const String& name : unconsumed_) names += name + L"; ";
    WriteLog(LOG_WARNING, L"Unknown command line options: " + names);
  }
}

void ConfigurationBootstrap::FilterLanguages(const String& path) { LauncherInfoSingle::Instance()->FilterLangs(path); }

bool ConfigurationBootstrap::ApplyConfigUpdate() {
  auto config = LauncherInfoSingle::Instance();
  // Either the update setting or -commit on the command line is enough to go on.
  if (!config->settings.GetOptions().HasAll(INSTALL_MODE_APPLY_UPDATES) && !options_.Has(L"-commit")) return false;
  const String path = LauncherPaths::Instance().GetPaths().GetLauncherInfoFilePath() + String(L".update");
  bool isFolder = false;
  // A missing update file, or a folder of that name, is an ordinary case and returns false.
  if (!SysPathExists(path.c_str(), &isFolder) || isFolder) return false;
  WriteLog(LOG_INFO, String::Format(L"Process configuration file: '%s'", path));
  // A file that is there but does not load throws instead of returning false, so callers must be
  // ready for UsrException.
  if (!config->LoadFromFile(path)) throw UsrException(L"Update file loading failed", path, 0, String());
  return true;
}

}  // namespace zm::utils
