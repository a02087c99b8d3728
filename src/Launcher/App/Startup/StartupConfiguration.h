#pragma once
// The configuration at start: the bootstrap's loading, what the launcher
// does with its results (versions spelled out, forced binary diffs turned
// into integrity checks, invalid integrity options dropped), and the saves
// that end the start-up.

#include "Base/Process/CommandLineOptions.h"
#include "Base/Text/String.h"
#include "Content/Config/ConfigurationBootstrap.h"

class StartupBoxes;

class StartupConfiguration {
 public:
  // commandLine: read when the configuration loads, so it may be parsed
  // after this is made; boxes: where a failed save shows.
  StartupConfiguration(const CommandLineOptions& commandLine, StartupBoxes& boxes)
      : bootstrap_(commandLine), boxes_(boxes) {}

  // False when the configuration file cannot be read.
  bool LoadConfiguration();
  // As the last load found it.
  bool IsValidSpecification() const { return validSpecification_; }
  void FilterLanguages(const zm::String& path);
  // True when a pending configuration update was applied; throws on failure.
  bool ApplyConfigUpdate();
  void RemoveInvalidIntegrityOptions();
  // Every part's version in its full form.
  void NormalizeVersions();
  // What the launcher does with the loaded (and updated) configuration.
  void AfterLoading(bool updateApplied);
  // The saves that end the start-up; false after a failure that was shown.
  bool SaveConfiguration(bool updateApplied);

  // The version a restart after a self-update commits, among the rest.
  zm::utils::ConfigurationBootstrap& Bootstrap() { return bootstrap_; }

 private:
  zm::utils::ConfigurationBootstrap bootstrap_;
  StartupBoxes& boxes_;
  bool saveAppTypeFile_ = false;
  bool validSpecification_ = true;
};
