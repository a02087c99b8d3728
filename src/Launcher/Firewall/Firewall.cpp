/*
 * Picks one of two firewall back ends by the Windows version at construction and passes rule
 * requests on to it. Bind has to succeed first: until then adding, removing and switching rules
 * report an error and return E_FAIL without touching the back end. Failures inside the back end
 * come back unchanged as its HRESULT.
 */
#include "Launcher/Firewall/Firewall.h"

#include "Base/System/WindowsVersion.h"
#include "Launcher/Firewall/FirewallVistaOrLater.h"
#include "Launcher/Firewall/FirewallXp.h"

using zm::win32::HRESULT;

namespace {

std::unique_ptr<zm::impl::FirewallKernel> MakeKernel() {
  if (zm::utils::IsWindowsVistaOrLater()) return std::make_unique<zm::impl::Firewall_VistaOrLater>();
  return std::make_unique<zm::impl::Firewall_XP>();
}

}  // namespace

Firewall::Firewall() : kernel(MakeKernel()) {}

// The pointer must not be null: Bind and the destructor's Unbind call through it untested.
Firewall::Firewall(std::unique_ptr<zm::impl::FirewallKernel> chosen) : kernel(std::move(chosen)) {}

Firewall::~Firewall() { Unbind(); }

HRESULT Firewall::Bind() {
  if (bound) return zm::win32::S_OK;
  const HRESULT result = kernel->Init();
  if (zm::win32::Succeeded(result)) bound = true;
  return result;
}

// Calls the back end's Release even when nothing is bound, as the destructor does after an
// explicit Unbind, so Release has to bear repeated calls.
HRESULT Firewall::Unbind() {
  const HRESULT result = kernel->Release();
  bound = false;
  return result;
}

HRESULT Firewall::addRule(const FirewallRule& rule) {
  if (!bound) {
    zm::impl::ReportFirewallError(L"Firewall::addRule failed, instance not bound", zm::win32::E_FAIL);
    return zm::win32::E_FAIL;
  }
  return kernel->AddRule(rule);
}

HRESULT Firewall::removeRules(const FirewallRule& rule, FirewallRuleMask mask) {
  if (!bound) {
    zm::impl::ReportFirewallError(L"Firewall::removeRules failed, instance not bound", zm::win32::E_FAIL);
    return zm::win32::E_FAIL;
  }
  return kernel->RemoveMatched(rule, mask);
}

HRESULT Firewall::setRulesEnabled(const FirewallRule& rule, FirewallRuleMask mask, bool enabled) {
  if (!bound) {
    zm::impl::ReportFirewallError(L"Firewall::setRulesEnabled failed, instance not bound", zm::win32::E_FAIL);
    return zm::win32::E_FAIL;
  }
  return kernel->EnableMatched(rule, mask, enabled);
}
