#pragma once
// What every install step reports through and asks while it works: the
// progress figure, the alert sink, and whether a stop was requested.

#include <functional>

#include "Update/Actions/Install/Progress/InstallProgress.h"
#include "Update/Actions/Install/Steps/InstallAlertSink.h"

struct StepReporting {
  InstallProgress& progress;
  InstallAlertSink& alerts;
  std::function<bool()> isStopRequested;

  bool IsStopRequested() const { return isStopRequested(); }
};
