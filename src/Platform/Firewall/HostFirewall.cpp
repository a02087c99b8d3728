/*
 * Puts the host's firewall behind the HostFirewall interface by passing each call on to
 * firewalld's client or to the service lookup. One AddPort call changes either the running or the
 * saved configuration, so a port wanted in both takes two calls.
 */
#include "Platform/Firewall/HostFirewall.h"

#include "Platform/Firewall/FirewalldClient.h"
#include "Platform/Firewall/FirewallServices.h"

namespace zm::platform::firewall {
namespace {

class SystemHostFirewall : public HostFirewall {
 public:
  HostAnswer DefaultZone() override { return FirewalldClient::DefaultZone(); }

  HostAnswer AddPort(const std::string& zone, const PortRange& ports, const std::string& protocol,
                     bool permanent) override {
    const std::string port = FormatPortRange(ports);
    return permanent ? FirewalldClient::AddPermanentPort(zone, port, protocol)
                     : FirewalldClient::AddRuntimePort(zone, port, protocol);
  }

  ServicesSeen ActiveServices() override { return ActiveFirewallServices(); }
};

}  // namespace

std::string FormatPortRange(const PortRange& ports) {
  // A last that is not above first means a single port: 6881 with last 0 or 6881 gives "6881".
  if (ports.last <= ports.first) return std::to_string(ports.first);
  return std::to_string(ports.first) + "-" + std::to_string(ports.last);
}

std::unique_ptr<HostFirewall> MakeSystemHostFirewall() { return std::make_unique<SystemHostFirewall>(); }

}  // namespace zm::platform::firewall
