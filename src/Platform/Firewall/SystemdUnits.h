#pragma once
// Whether systemd units are active, asked over the system bus as any user
// may ask: the manager's GetUnit, then the unit's ActiveState. A unit
// systemd has not loaded is not active. One connection of its own per
// question, every call with a time-out.

#include <string>
#include <vector>

#include "Platform/Firewall/HostFirewall.h"

namespace zm::platform::firewall {

struct UnitStates {
  // Done when systemd told about every unit; NotRunning without systemd on
  // the system bus (or without a bus); Failed when an answer was of no use.
  HostOutcome outcome = HostOutcome::Failed;
  // For other than Done, the reason in the system's words.
  std::string text;
  // The units asked that are active (or starting, or reloading).
  std::vector<std::string> active;
};

UnitStates ActiveSystemdUnits(const std::vector<std::string>& units);

}  // namespace zm::platform::firewall
