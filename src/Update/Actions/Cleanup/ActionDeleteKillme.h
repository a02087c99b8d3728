#pragma once
// Sweeps the game folder once each time the launcher's page has loaded, at
// the lowest priority: deletes the non-empty files that other parts of the
// system renamed to "<path>.<8 hex digits>.killme" but could not delete at
// the time, and the diff files left under res/packages. Hidden entries
// (dot names) and links are passed over; nothing is retried.

#include <vector>

#include "Base/Text/String.h"
#include "Update/Actions/Foundation/Action.h"
#include "Update/Actions/Foundation/ActionWorker.h"

class ActionDeleteKillme : public Action {
 public:
  explicit ActionDeleteKillme(zm::String name);
  // Stops the worker before its next directory entry and waits for it.
  ~ActionDeleteKillme() override;

  // The first call starts the worker; every call waits 1 ms for its end and
  // then sets done.
  void OnRun() override;

  // The diff extensions, without the dot, that the diff library decodes.
  static std::vector<zm::String> GetDecodableDiffExtensions();

 private:
  static void pvt_Work(const zm::String& root, const WorkerStop& stop);

  ActionWorker worker_;
};
