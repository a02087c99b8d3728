#pragma once
// Where the install steps report: the alert queue of their action, with the
// log lines each kind of report wants, and the integrity mark a skipped
// file leaves on the part.

#include <memory>

#include "Base/Errors/Alert.h"
#include "Base/Text/String.h"
#include "Update/Actions/Foundation/AlertQueue.h"

class InstallAlertSink {
 public:
  // part: the part being installed, marked when a file is skipped.
  InstallAlertSink(std::shared_ptr<AlertQueue> queue, zm::String part);

  void Post(const zm::Alert& alert);
  // Logs an alert of the bin-diff step and posts it.
  void PostLogged(const zm::Alert& alert);
  // Marks the part for an integrity check and posts the alert; false when
  // the mark could not be stored.
  bool MarkIntegrity(const zm::Alert& alert);
  // Logs an error of the updater runner and posts any of its alerts.
  void ForwardUpdaterAlert(const zm::Alert& alert);
  // The error line of the updater runner's errors; other alerts log nothing.
  static void LogUpdaterError(const zm::Alert& alert);
  // Drops what is queued and not yet taken.
  void Clear();

 private:
  std::shared_ptr<AlertQueue> queue_;
  zm::String part_;
};
