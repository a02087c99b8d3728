#pragma once
// firewalld's D-Bus methods that open ports: the default zone, a port in
// the running zone and in the zone's saved configuration. Every call has a
// time-out; the calls that change the firewall let polkit ask the user.

#include <string>

#include "Platform/Firewall/HostFirewall.h"

namespace zm::platform::firewall {

class FirewalldClient {
 public:
  static HostAnswer DefaultZone();
  static HostAnswer AddRuntimePort(const std::string& zone, const std::string& port, const std::string& protocol);
  static HostAnswer AddPermanentPort(const std::string& zone, const std::string& port, const std::string& protocol);
};

}  // namespace zm::platform::firewall
