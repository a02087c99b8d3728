/*
 * Reports which firewall services look active on the host. It asks for the state of a fixed list
 * of systemd units, then adds ufw by its configuration switch when its unit is not among the
 * active ones.
 */
#include "Platform/Firewall/FirewallServices.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

#include "Platform/Firewall/SystemdUnits.h"

namespace zm::platform::firewall {
namespace {

// Each of these loads rules that may block inbound ports; firewalld among
// them, for a firewalld that runs but does not answer on the bus.
const std::vector<std::string> kFirewallUnits = {
    "nftables.service",   "ufw.service",        "iptables.service", "ip6tables.service", "netfilter-persistent.service",
    "shorewall.service", "shorewall6.service", "ferm.service",     "firewalld.service",
};
constexpr const char* kUfwConfig = "/etc/ufw/ufw.conf";
constexpr const char* kUfwSwitch = "ufw (ENABLED=yes in /etc/ufw/ufw.conf)";

// Strips the characters of set from both ends; a text made of nothing else gives an empty one.
std::string Trimmed(const std::string& text, const char* set) {
  const auto first = text.find_first_not_of(set);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(set) - first + 1);
}

// ufw.conf is shell assignments: ENABLED=yes, possibly quoted.
bool UfwEnabled() {
  std::string root;
  if (const char* set = std::getenv(kFirewallConfigRootVariable); set && *set) root = set;
  std::ifstream file(root + kUfwConfig);
  bool enabled = false;
  // The loop does not stop at the first match: as in a shell, the last assignment counts. A file
  // that cannot be opened yields no lines and so false.
  for (std::string line; std::getline(file, line);) {
    line = Trimmed(line, " \t\r");
    // Only a match at position 0 counts, so "#ENABLED=yes" is passed over.
    if (line.rfind("ENABLED=", 0) != 0) continue;
    // The 8 is the length of "ENABLED=". A line ENABLED="Yes" leaves Yes here, which becomes yes
    // below and counts as on.
    std::string value = Trimmed(Trimmed(line.substr(8), " \t"), "\"'");
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
    enabled = value == "yes";
  }
  return enabled;
}

}  // namespace

ServicesSeen ActiveFirewallServices() {
  const UnitStates units = ActiveSystemdUnits(kFirewallUnits);
  ServicesSeen seen{units.outcome, units.text, units.active};
  // Keeps ufw from being listed twice, once by unit and once by switch.
  const bool ufwUnit = std::find(seen.active.begin(), seen.active.end(), "ufw.service") != seen.active.end();
  if (!ufwUnit && UfwEnabled()) seen.active.emplace_back(kUfwSwitch);
  return seen;
}

}  // namespace zm::platform::firewall
