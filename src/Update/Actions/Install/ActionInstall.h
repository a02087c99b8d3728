#pragma once
// Installs the unpacked patches of one game part. For every patch folder,
// in the order they were added, a worker thread moves the new and whole
// files into the game folder, applies the binary diffs onto the game's
// files through the diff library (every decoded file must match the
// checksum its diff's name gives before it replaces anything), runs the
// updater plug-ins that came with the patch and deletes what the patch's
// service file lists. In the updaters-only mode it runs the plug-ins that
// lie in the game folder and nothing else.
//
// The install steps (Steps/) do the work on the worker; they report through
// the action's alert queue and the progress figure. Each step of the action
// on the owner's thread turns the queued alerts into page updates and the
// outcome. Deleting the action stops the worker (a running decode is
// cancelled) and waits for it without a time limit.

#include <cstdint>
#include <list>

#include "Base/Text/String.h"
#include "Base/Threads/AtomicInt.h"
#include "Update/Actions/Foundation/Action.h"
#include "Update/Actions/Foundation/ActionWorker.h"
#include "Update/Actions/Install/Diffs/DiffLibrary.h"
#include "Update/Actions/Install/Progress/InstallProgress.h"
#include "Update/Actions/Install/Steps/InstallAlertSink.h"
#include "Update/Actions/Install/Steps/PatchEntry.h"

class ActionInstall : public Action {
 public:
  // Where the action gets its diff library objects; tests script their own.
  using DiffLibrary = ::DiffLibrary;

  // name: the part name.
  explicit ActionInstall(zm::String name);
  ActionInstall(zm::String name, DiffLibrary library);
  ~ActionInstall() override;

  // Called right after construction, before the first step.
  void SetUpdatersOnly(bool updatersOnly);
  // One unpacked patch folder; a patch without a service file simply has
  // nothing to delete.
  void AddPatch(const zm::String& folder);
  // Read by the owner once the action has ended.
  bool IsLauncherRestartRequired() const { return launcherRestartRequired_.Read() != 0; }

  // The share of the installation done, in [0, 1].
  double GetProgress() override;
  bool Start() override;
  void OnRun() override;

 private:
  void pvt_ThreadProc();
  bool pvt_IsStopRequested() const { return stopFlag_.Read() == 1; }
  bool pvt_ReportResult(zm::String& failureText);
  void pvt_PostProgressStatus();
  void pvt_Teardown();

  // Worked on by the worker only, once it runs.
  std::list<PatchEntry> patches_;
  bool updatersOnly_ = false;
  const zm::String partDisplayText_;

  DiffDecoder decoder_;
  InstallProgress progress_;
  InstallAlertSink alerts_;
  ActionWorker worker_;
  bool workerStarted_ = false;
  zm::utils::AtomicInt stopFlag_;
  std::uint64_t lastStatusSeconds_ = 0;
  zm::utils::AtomicInt launcherRestartRequired_;
};
