#pragma once
// A machine without a host firewall, for tests that run the open-ports job
// and should reach neither the machine's own firewalld nor its kernel's
// filters: the system bus points at a socket that does not exist, and the
// packet filters are looked for in an empty folder. A PrivateSystemBus made
// later takes the bus's place.

#include <string>

#include "Platform/Firewall/PacketFilters.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace zm::testing {

class NoHostFirewall {
 public:
  // The folder that stands for "/" when packet filters are looked for.
  const std::filesystem::path& FilterRoot() const { return root_.path(); }

 private:
  TempFolder root_;
  ScopedEnvironment bus_{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (root_.path() / "no_bus").string()};
  ScopedEnvironment filters_{platform::firewall::kPacketFilterRootVariable, root_.path().string()};
};

}  // namespace zm::testing
