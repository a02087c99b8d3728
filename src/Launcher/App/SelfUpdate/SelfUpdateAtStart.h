#pragma once
// The self-update's part of the start: the launcher version a restart
// after a self-update commits, and the swap of the files the running
// launcher cannot replace itself (the 7-Zip library, the tray updater
// program) for the pending copies the update left beside them.

#include "Base/Process/CommandLineOptions.h"
#include "Content/Config/ConfigurationBootstrap.h"

class StartupBoxes;

class SelfUpdateAtStart {
 public:
  // commandLine and bootstrap: as loaded by the start-up; boxes: where a
  // failed swap shows.
  SelfUpdateAtStart(const CommandLineOptions& commandLine, const zm::utils::ConfigurationBootstrap& bootstrap,
                    StartupBoxes& boxes)
      : commandLine_(commandLine), bootstrap_(bootstrap), boxes_(boxes) {}

  // The system part's version becomes the one "-commit" named, if any.
  void CommitVersion();
  // Only while "apply_updates" is set or on "-commit". False after a swap
  // failed (logged and shown); trayReplaced says whether the tray program
  // was swapped.
  bool SwapPendingFiles(bool& trayReplaced);

 private:
  const CommandLineOptions& commandLine_;
  const zm::utils::ConfigurationBootstrap& bootstrap_;
  StartupBoxes& boxes_;
};
