#pragma once
// The back end over the list of authorised applications: a program, its
// name and whether it is enabled; an entry is removed by its program.

#include <optional>

#include "Launcher/Firewall/FirewallKernel.h"

namespace zm::impl {

class Firewall_XP : public FirewallKernel {
 public:
  ~Firewall_XP() override { Firewall_XP::Release(); }

  HRESULT Init() override;
  HRESULT Release() override;
  HRESULT AddRule(const FirewallRule& rule) override;
  HRESULT HasRule(const FirewallRule& rule, FirewallRuleMask mask, bool& found) override;
  HRESULT RemoveMatched(const FirewallRule& rule, FirewallRuleMask mask) override;
  HRESULT EnableMatched(const FirewallRule& rule, FirewallRuleMask mask, bool enabled) override;

  HRESULT RemoveApplication(const platform::firewall::Applications& applications,
                            platform::firewall::Application& entry);
  HRESULT EnableApplication(platform::firewall::Application& entry, bool enabled);

 private:
  HRESULT pvt_Applications(platform::firewall::Applications& applications) const;

  std::optional<platform::firewall::Profile> profile;
};

}  // namespace zm::impl
