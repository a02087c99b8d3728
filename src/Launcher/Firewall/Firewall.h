#pragma once
// The launcher's firewall: rules added, removed, enabled and disabled
// through whichever firewall interface the system has. One object per use.

#include <memory>

#include "Launcher/Firewall/FirewallKernel.h"

class Firewall {
 public:
  using HRESULT = zm::win32::HRESULT;

  Firewall();
  // With a chosen back end (tests of the other firewall interface).
  explicit Firewall(std::unique_ptr<zm::impl::FirewallKernel> kernel);
  ~Firewall();
  Firewall(const Firewall&) = delete;
  Firewall& operator=(const Firewall&) = delete;

  // S_OK at once when bound.
  HRESULT Bind();
  HRESULT Unbind();
  bool IsBound() const { return bound; }

  // These need a bound object; otherwise they report and answer E_FAIL.
  HRESULT addRule(const FirewallRule& rule);
  // Every entry that matches the rule in the properties of the mask.
  HRESULT removeRules(const FirewallRule& rule, FirewallRuleMask mask);
  HRESULT setRulesEnabled(const FirewallRule& rule, FirewallRuleMask mask, bool enabled);

 private:
  bool bound = false;
  std::unique_ptr<zm::impl::FirewallKernel> kernel;
};
