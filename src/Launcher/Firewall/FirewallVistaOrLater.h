#pragma once
// The back end over the rule-based firewall interface: every rule property
// is set, and a rule is removed by a name no other rule has.

#include <optional>

#include "Launcher/Firewall/FirewallKernel.h"

namespace zm::impl {

class Firewall_VistaOrLater : public FirewallKernel {
 public:
  ~Firewall_VistaOrLater() override { Firewall_VistaOrLater::Release(); }

  HRESULT Init() override;
  HRESULT Release() override;
  HRESULT AddRule(const FirewallRule& rule) override;
  HRESULT HasRule(const FirewallRule& rule, FirewallRuleMask mask, bool& found) override;
  HRESULT RemoveMatched(const FirewallRule& rule, FirewallRuleMask mask) override;
  HRESULT EnableMatched(const FirewallRule& rule, FirewallRuleMask mask, bool enabled) override;

  HRESULT RemoveRule(platform::firewall::Rule& entry);
  HRESULT EnableRule(platform::firewall::Rule& entry, bool enabled);

 private:
  std::optional<platform::firewall::Policy> policy;
  std::optional<platform::firewall::Rules> rules;
};

}  // namespace zm::impl
