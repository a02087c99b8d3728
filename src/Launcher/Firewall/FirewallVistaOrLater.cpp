/*
 * Adds, finds, removes and switches rules through the policy object of the rule-based firewall.
 * Init stores the policy and its rule collection, which the other operations work on until Release
 * drops both. Searches walk the whole collection with a matcher; removal and switching first
 * gather the matches and then treat them one by one. Failed platform calls are reported where they
 * happen and their code is returned.
 */
#include "Launcher/Firewall/FirewallVistaOrLater.h"

#include "Base/Files/UniqueNameGenerator.h"

namespace zm::impl {
HRESULT Firewall_VistaOrLater::Init() {
  platform::firewall::Policy made;
  HRESULT result = ReportIfFailed(platform::firewall::Policy::Create(made), L"CoCreateInstance for NetFwPolicy2 failed");
  if (win32::Succeeded(result)) {
    policy = made;
    platform::firewall::Rules collection;
    result = ReportIfFailed(policy->GetRules(collection), L"NetFwPolicy2::get_Rules failed");
    if (win32::Succeeded(result)) rules = collection;
  }
  if (win32::Failed(result)) {
    // The policy is already stored when fetching its rules fails; dropping both leaves no
    // half-initialised object behind.
    Release();
    return result;
  }
  return win32::S_OK;
}

HRESULT Firewall_VistaOrLater::Release() {
  rules.reset();
  policy.reset();
  return win32::S_OK;
}

HRESULT Firewall_VistaOrLater::AddRule(const FirewallRule& rule) {
  // Before a successful Init this code comes back without a report, unlike the failed calls below.
  if (!rules) return win32::E_UNEXPECTED;
  platform::firewall::Rule entry;
  HRESULT result = ReportIfFailed(platform::firewall::CreateRule(entry), L"CoCreateInstance for NetFwRule failed");
  if (win32::Failed(result)) return result;
  // Stops at the first property that cannot be set; the half-made rule is
  // never added.
  const std::function<HRESULT()> steps[] = {
      [&] { return entry.PutName(rule.name); },
      [&] { return entry.PutDescription(rule.description); },
      [&] { return entry.PutApplicationName(rule.applicationPath); },
      [&] { return entry.PutProtocol(rule.protocol); },
      [&] { return entry.PutDirection(rule.direction); },
      [&] { return entry.PutAction(rule.action); },
      [&] { return entry.PutEnabled(rule.enabled); },
      [&] { return entry.PutGrouping(rule.grouping); },
  };
  // The steps run in array order, and each setter is called only once the one before it has
  // succeeded.
  for (const auto& step : steps) {
    result = ReportIfFailed(step(), L"INetFwRules::put_*** failed");
    if (win32::Failed(result)) return result;
  }
  return ReportIfFailed(rules->Add(entry), L"INetFwRules::Add failed");
}

HRESULT Firewall_VistaOrLater::HasRule(const FirewallRule& rule, FirewallRuleMask mask, bool& found) {
  found = false;
  if (mask == 0) {
    found = true;
    return win32::S_OK;
  }
  if (!rules) return win32::E_UNEXPECTED;
  // The matcher asks to stop as soon as it has matched, so this walk ends at the first hit, where
  // the gathering searches go on to the end.
  RuleMatcher matcher(rule, mask);
  const HRESULT result = for_each_com_item(*rules, matcher);
  found = matcher.matched;
  return result;
}

// The matches are collected before the first one is removed, so the collection does not change
// while it is walked. A failure part-way leaves the earlier matches removed.
HRESULT Firewall_VistaOrLater::RemoveMatched(const FirewallRule& rule, FirewallRuleMask mask) {
  if (mask == 0) return win32::S_OK;
  if (!rules) return win32::E_UNEXPECTED;
  return gatherMatchedAndProcess(*rules, rule, mask,
                                 [this](platform::firewall::Rule& entry) { return RemoveRule(entry); });
}

HRESULT Firewall_VistaOrLater::EnableMatched(const FirewallRule& rule, FirewallRuleMask mask, bool enabled) {
  // An empty mask selects nothing here and succeeds even before Init, whereas HasRule answers
  // found for it.
  if (mask == 0) return win32::S_OK;
  if (!rules) return win32::E_UNEXPECTED;
  return gatherMatchedAndProcess(*rules, rule, mask,
                                 [this, enabled](platform::firewall::Rule& entry) { return EnableRule(entry, enabled); });
}

HRESULT Firewall_VistaOrLater::RemoveRule(platform::firewall::Rule& entry) {
  // Removal goes by name, and other rules may share this one's: a name of
  // its own first.
  const String name = L"zm" + utils::UniqueNameGenerator::Instance().MakeKillmeSuffix();
  // If the removal after this fails, the rule stays in the firewall under the new name, and a
  // later search by its old name misses it.
  HRESULT result = ReportIfFailed(entry.PutName(name), L"INetFwRule::put_Name failed");
  if (win32::Failed(result)) return result;
  return ReportIfFailed(rules->Remove(name), L"INetFwRules::Remove failed");
}

HRESULT Firewall_VistaOrLater::EnableRule(platform::firewall::Rule& entry, bool enabled) {
  return ReportIfFailed(entry.PutEnabled(enabled), L"INetFwRule::put_Enabled failed");
}

}  // namespace zm::impl
