#pragma once
// The common half of the two actions that delete what updates leave behind
// (ActionClearUpdates, ActionClearTempFiles): the folders to scan, the
// counters behind the progress, and the worker that scans and deletes.
// Whatever goes wrong is logged; the action always ends done and not failed.

#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Files/FileOperations.h"
#include "Base/Text/String.h"
#include "Base/Threads/AtomicInt.h"
#include "Update/Actions/Foundation/Action.h"
#include "Update/Actions/Foundation/ActionWorker.h"

// What the worker owns together with the action: it may outlive the action.
struct ClearFilesWork {
  // Written by the owner before the worker starts, only read afterwards.
  std::vector<zm::String> folders;
  // Paths queued for deletion, and deletions done; written by the worker.
  zm::utils::AtomicInt queuedTotal;
  zm::utils::AtomicInt doneCount;

  void AddQueued() { queuedTotal.Exchange(queuedTotal.Read() + 1); }
  void AddDone() { doneCount.Exchange(doneCount.Read() + 1); }
};

// One path queued for deletion: reached as relative under root, never
// through a link; full is root/relative for the log.
struct ClearFilesPath {
  zm::String root;
  zm::String relative;
  zm::String full;
};

class ActionClearFiles : public Action {
 public:
  // Stops the worker: it notices within one entry; one still busy after
  // 1000 ms is left to end by itself.
  ~ActionClearFiles() override;

  // A folder or a single file; before the first step.
  void AddFolder(const wchar_t* path);
  // Deletions done over paths queued; 0 while nothing is queued.
  double GetProgress() override;
  // The first call starts the worker; every call waits 1 ms for its end and
  // then sets done.
  void OnRun() override;

 protected:
  using Body = void (*)(ClearFilesWork& work, const WorkerStop& stop);
  ActionClearFiles(zm::String name, Body body);

  // Called for every entry the scan reaches, parents before their content.
  using ScanVisitor = void (*)(void* user, const ClearFilesPath& path);
  // Scans one folder (or file) and reports it and every entry below it,
  // each reached from the path's parent folder. The scan paces itself at
  // 1 ms per entry on the stop signal. False when stopped; a failed scan
  // raises the file operation's exception.
  static bool Scan(const zm::String& path, const WorkerStop& stop, ClearFilesWork& work, ScanVisitor visitor,
                   void* user);
  // The stop check before each deletion, paced like the scan.
  static bool IsStopped(const WorkerStop& stop) { return stop.Wait(1); }

 private:
  Body body_;
  std::shared_ptr<ClearFilesWork> work_;
  ActionWorker worker_;
};
