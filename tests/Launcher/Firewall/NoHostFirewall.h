#pragma once
// A machine without a host firewall, for tests that run the open-ports job
// and should reach neither the machine's own firewalld and systemd nor its
// ufw settings: the system bus points at a socket that does not exist, and
// /etc is looked for in an empty folder. A PrivateSystemBus made later takes
// the bus's place.

#include <string>

#include "Platform/Firewall/FirewallServices.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace zm::testing {

class NoHostFirewall {
 public:
  // The folder that stands for "/" when the firewall's settings are read.
  const std::filesystem::path& ConfigRoot() const { return root_.path(); }

 private:
  TempFolder root_;
  ScopedEnvironment bus_{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (root_.path() / "no_bus").string()};
  ScopedEnvironment config_{platform::firewall::kFirewallConfigRootVariable, root_.path().string()};
};

}  // namespace zm::testing
