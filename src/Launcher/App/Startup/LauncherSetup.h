#pragma once
// The ground the start-up stands on: the working folder (found from the
// program's own path, entered, checked for rights and recorded in the
// registry), the localised texts, the log file with its start lines, and
// the update and temporary folders.

#include "Base/Log/LogFile.h"
#include "Base/Text/String.h"
#include "Launcher/App/Instance/LauncherCommandLine.h"

class StartupBoxes;

class LauncherSetup {
 public:
  static constexpr int kMaxWorkingDirLength = 189;

  // log: the process's log file, which StartLog opens; boxes: where
  // failures that end the start show.
  LauncherSetup(zm::utils::LogFile& log, StartupBoxes& boxes) : log_(log), boxes_(boxes) {}

  // The working folder, entered. Always true.
  bool InitCommon(RunMode mode);
  // Only the normal mode renames the configuration file in place.
  void InitWorkingDir(RunMode mode);
  // Throws when the texts cannot be read.
  void LoadResources();

  bool StartLog(const zm::String& path);
  // The launcher's own log, tried for two seconds: a restarted launcher's
  // predecessor may still hold it.
  bool StartLogWithRetries();
  // The check-only mode's log of that name: in the game folder's log
  // folder, or in the user's state folder when the game folder cannot be
  // written, as the normal start's. False when it could not be opened.
  bool StartCheckLog(const zm::String& fileName);
  // commandLine: the program's arguments as one text.
  void LogStartInfo(const zm::String& commandLine);

  // False when the working folder cannot be written: logged in the user's
  // state folder instead, and shown naming that log.
  bool CheckElevation();
  void RegisterAppPath();
  // False when the update or temporary folder is unusable (logged and shown).
  bool PrepareUpdateFolders();

 private:
  void RepairInternetZones();
  // The log of that name in $XDG_STATE_HOME/velmora/logs; its path, or
  // empty when it could not be opened either.
  zm::String StartLogInStateFolder(const zm::String& fileName);

  zm::utils::LogFile& log_;
  StartupBoxes& boxes_;
};
