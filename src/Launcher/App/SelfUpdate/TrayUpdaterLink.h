#pragma once
// The launcher and the tray updater: the note at the end of the start
// (started, or synced after a restart; "-upgraded" once the tray program
// was swapped), and the link through which the update work reaches the
// tray updater later.

#include "Base/Process/CommandLineOptions.h"
#include "Launcher/App/Instance/LauncherCommandLine.h"

class TrayUpdaterLink {
 public:
  // commandLine: as parsed by the start-up.
  explicit TrayUpdaterLink(const CommandLineOptions& commandLine) : commandLine_(commandLine) {}

  // Nothing when this user may not drive the tray updater, or when it is
  // neither shown nor installed.
  void ProcessTrayOperations(RunMode mode, bool trayReplaced);
  // Lets the update work reach the tray updater in this run mode (its note
  // after an installed update).
  void LinkTrayRequests(RunMode mode);
  // Takes the link back.
  void UnlinkTrayRequests();

 private:
  const CommandLineOptions& commandLine_;
};
