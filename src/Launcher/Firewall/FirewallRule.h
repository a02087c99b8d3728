#pragma once
// A firewall rule as the launcher describes it, the mask that says which of
// its properties a search compares, and the launcher's own rules.

#include <cstdint>
#include <vector>

#include "Base/Text/String.h"

struct FirewallRule {
  zm::String name;
  zm::String description;
  zm::String applicationPath;
  zm::String grouping;
  std::int32_t protocol = 256;  // any
  std::int32_t action = 1;      // allow (0 blocks)
  std::int32_t direction = 1;   // inbound (2 outbound)
  bool enabled = true;
};

using FirewallRuleMask = std::uint32_t;

constexpr FirewallRuleMask MatchName = 0x01;
constexpr FirewallRuleMask MatchPath = 0x02;
constexpr FirewallRuleMask MatchProtocol = 0x04;
constexpr FirewallRuleMask MatchAction = 0x08;
constexpr FirewallRuleMask MatchDirection = 0x10;
constexpr FirewallRuleMask MatchEnabled = 0x20;
constexpr FirewallRuleMask MatchGrouping = 0x40;

// The allow rules of the launcher and the game client: with the rule-based
// firewall one inbound and one outbound rule each, with the list of
// authorised applications one each.
std::vector<FirewallRule> MakeAllowRules();
std::vector<FirewallRule> MakeAllowRules(bool ruleBasedFirewall);
// The same rules with the action "block": search patterns.
std::vector<FirewallRule> MakeBlockRules();
std::vector<FirewallRule> MakeBlockRules(bool ruleBasedFirewall);
// Path, action, direction and enabled state.
FirewallRuleMask MakeOpenPortsMask();
