#pragma once
// The host's own firewall, as far as a program without rights of its own can
// reach it: firewalld on the system bus (polkit asks the user where it must)
// and the firewall services seen active. Calls answer what happened,
// with the system's text; nothing here logs. Rules on this system are per
// port, not per program.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zm::platform::firewall {

// Ports first to last, both included; first 0 is no port at all.
struct PortRange {
  std::uint16_t first = 0;
  std::uint16_t last = 0;

  bool Empty() const { return first == 0; }
};

// "6881" or "6881-6891", as firewalld writes ports.
std::string FormatPortRange(const PortRange& ports);

enum class HostOutcome {
  Done,
  // firewalld does not own its name on the system bus (or there is no bus).
  NotRunning,
  // polkit or the bus refused the caller.
  AccessDenied,
  Failed,
};

struct HostAnswer {
  HostOutcome outcome = HostOutcome::Failed;
  // On success what was asked for (the default zone's name); otherwise the
  // reason in the system's words.
  std::string text;
};

struct ServicesSeen {
  // Done when systemd told the state of every known firewall unit;
  // NotRunning without systemd on the system bus (containers); Failed when
  // its answer was of no use. text says why for the last two.
  HostOutcome systemd = HostOutcome::Failed;
  std::string text;
  // The firewall services seen active ("nftables.service", ...).
  std::vector<std::string> active;
};

class HostFirewall {
 public:
  virtual ~HostFirewall() = default;

  // firewalld's default zone.
  virtual HostAnswer DefaultZone() = 0;
  // Opens the ports for one protocol ("tcp", "udp") in the zone: in the
  // running firewall, or in its saved configuration that outlives a reload
  // or restart. Ports already open count as done.
  virtual HostAnswer AddPort(const std::string& zone, const PortRange& ports, const std::string& protocol,
                             bool permanent) = 0;
  // The firewall services of the host that are active.
  virtual ServicesSeen ActiveServices() = 0;
};

// firewalld at the system bus's address of the moment ($DBUS_SYSTEM_BUS_ADDRESS
// when set), on a connection of its own for each use.
std::unique_ptr<HostFirewall> MakeSystemHostFirewall();

}  // namespace zm::platform::firewall
