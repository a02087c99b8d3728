#pragma once
// The host's firewall services a user without rights can see active: the
// systemd units of the known firewalls, and ufw's own switch in
// /etc/ufw/ufw.conf, which its boot hooks honour even without its unit.
// $VELMORA_FIREWALL_CONFIG_ROOT (tests) stands for "/" when that file is
// read.

#include "Platform/Firewall/HostFirewall.h"

namespace zm::platform::firewall {

constexpr const char* kFirewallConfigRootVariable = "VELMORA_FIREWALL_CONFIG_ROOT";

ServicesSeen ActiveFirewallServices();

}  // namespace zm::platform::firewall
