#pragma once
// How the launcher's configuration comes about at start: the chains and
// launch-types descriptions, the defaults, the configuration file, the
// command-line options that change settings, the language choice and a
// pending ".update" copy of the file. Used by the launcher's start-up and
// by the check-only run; it needs no window.

#include "Base/Process/CommandLineOptions.h"
#include "Base/Text/String.h"

namespace zm::utils {

class ConfigurationBootstrap {
 public:
  explicit ConfigurationBootstrap(const CommandLineOptions& options) : options_(options) {}

  // False when the configuration file exists but cannot be read, or holds
  // text the reader rejects.
  bool LoadConfiguration();
  // The language choice, naming the file the settings came from.
  void FilterLanguages(const String& path);
  // Applies "<configuration file>.update" when "apply_updates" is set or
  // "-commit" was given; true when applied. Raises "Update file loading failed".
  bool ApplyConfigUpdate();

  // "-protocol" named a protocol other than 1.
  bool IsValidSpecification() const { return validSpecification_; }
  // The application-type file must be written during start-up.
  bool SaveAppTypeFile() const { return saveAppTypeFile_; }
  // The upper-cased "-session_id" when valid; empty: make a new one.
  const String& SessionId() const { return sessionId_; }
  // The command line ordered an integrity check: the user asked for it.
  bool ManualIntegrityLaunch() const { return manualIntegrityLaunch_; }
  // The version "-commit" gave, when it is one; empty otherwise.
  const String& CommitVersion() const { return commitVersion_; }

 private:
  // The first value of an option, with the empty and excessive warnings.
  const wchar_t* pvt_TakeValue(const wchar_t* name, unsigned used, bool warnEmpty);
  void pvt_ApplyCommandLine();

  const CommandLineOptions& options_;
  std::set<String> unconsumed_;
  bool validSpecification_ = true;
  bool saveAppTypeFile_ = false;
  bool manualIntegrityLaunch_ = false;
  String sessionId_;
  String commitVersion_;
};

}  // namespace zm::utils
