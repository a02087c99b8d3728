/*
 * Keeps the launcher's entries in the authorised applications list of the current firewall
 * profile. Init goes from the manager through the local policy to that profile and stores the
 * profile alone; each operation then fetches the application list from it anew. Adding fills a
 * fresh entry and puts it into the list, while removal and switching gather the matching entries
 * first and then act on each. Release drops the profile, after which operations with a non-empty
 * mask, and adding, return E_UNEXPECTED.
 */
#include "Launcher/Firewall/FirewallXp.h"

namespace zm::impl {
HRESULT Firewall_XP::Init() {
  platform::firewall::Manager manager;
  HRESULT result = ReportIfFailed(platform::firewall::Manager::Create(manager), L"CoCreateInstance for NetFwMgr failed");
  if (win32::Failed(result)) return result;
  platform::firewall::LocalPolicy policy;
  result = ReportIfFailed(manager.GetLocalPolicy(policy), L"NetFwMgr::get_LocalPolicy failed");
  if (win32::Failed(result)) return result;
  platform::firewall::Profile current;
  result = ReportIfFailed(policy.GetCurrentProfile(current), L"INetFwPolicy::get_CurrentProfile failed");
  if (win32::Failed(result)) return result;
  // Stored last, so that a failure at an earlier step leaves the member as it was and needs no
  // clean-up.
  profile = current;
  return win32::S_OK;
}

HRESULT Firewall_XP::Release() {
  profile.reset();
  return win32::S_OK;
}

// The common entry check of the operations: a missing profile gives E_UNEXPECTED without a report,
// a failed fetch is reported here. Callers just pass the code on.
HRESULT Firewall_XP::pvt_Applications(platform::firewall::Applications& applications) const {
  if (!profile) return win32::E_UNEXPECTED;
  return ReportIfFailed(profile->GetAuthorizedApplications(applications), L"INetFwProfile::get_AuthorizedApplications failed");
}

HRESULT Firewall_XP::AddRule(const FirewallRule& rule) {
  platform::firewall::Applications applications;
  HRESULT result = pvt_Applications(applications);
  if (win32::Failed(result)) return result;
  platform::firewall::Application entry;
  result = ReportIfFailed(platform::firewall::CreateApplication(entry),
                   L"CoCreateInstance for NetFwAuthorizedApplication failed");
  if (win32::Failed(result)) return result;
  // Description, group, protocol, action and direction have no place here.
  const std::function<HRESULT()> steps[] = {
      [&] { return entry.PutProcessImageFileName(rule.applicationPath); },
      [&] { return entry.PutName(rule.name); },
      [&] { return entry.PutEnabled(rule.enabled); },
  };
  // Stops at the first property that cannot be set, so an incomplete entry does not reach the
  // list.
  for (const auto& step : steps) {
    result = ReportIfFailed(step(), L"NetFwAuthorizedApplication::put_*** failed");
    if (win32::Failed(result)) return result;
  }
  return ReportIfFailed(applications.Add(entry), L"NetFwAuthorizedApplications::Add failed");
}

HRESULT Firewall_XP::HasRule(const FirewallRule& rule, FirewallRuleMask mask, bool& found) {
  found = false;
  // Answered before the list is fetched, so an empty mask counts as found even without a profile.
  if (mask == 0) {
    found = true;
    return win32::S_OK;
  }
  platform::firewall::Applications applications;
  const HRESULT result = pvt_Applications(applications);
  if (win32::Failed(result)) return result;
  // One matcher serves the whole walk and ends it at the first match; its matched flag is the
  // answer.
  RuleMatcher matcher(rule, mask);
  const HRESULT walked = for_each_com_item(applications, matcher);
  found = matcher.matched;
  return walked;
}

HRESULT Firewall_XP::RemoveMatched(const FirewallRule& rule, FirewallRuleMask mask) {
  if (mask == 0) return win32::S_OK;
  platform::firewall::Applications applications;
  const HRESULT result = pvt_Applications(applications);
  if (win32::Failed(result)) return result;
  // The list is captured by reference, which holds because the action runs before
  // gatherMatchedAndProcess returns. Removal starts after the walk has ended, so it does not
  // disturb the enumeration.
  return gatherMatchedAndProcess(applications, rule, mask, [&](platform::firewall::Application& entry) {
    return RemoveApplication(applications, entry);
  });
}

HRESULT Firewall_XP::EnableMatched(const FirewallRule& rule, FirewallRuleMask mask, bool enabled) {
  if (mask == 0) return win32::S_OK;
  platform::firewall::Applications applications;
  const HRESULT result = pvt_Applications(applications);
  if (win32::Failed(result)) return result;
  // The first entry that fails ends the loop; those before it keep their new state.
  return gatherMatchedAndProcess(applications, rule, mask, [&](platform::firewall::Application& entry) {
    return EnableApplication(entry, enabled);
  });
}

// The list is keyed by program path, so the path is read back from the entry itself and not taken
// from the rule, which may have matched by other properties, such as the name.
HRESULT Firewall_XP::RemoveApplication(const platform::firewall::Applications& applications,
                                       platform::firewall::Application& entry) {
  std::wstring path;
  const HRESULT result = ReportIfFailed(entry.GetProcessImageFileName(path),
                                 L"INetFwAuthorizedApplication::get_ProcessImageFileName failed");
  if (win32::Failed(result)) return result;
  // The parameter is const; the copy gives an object that Remove can be called on.
  platform::firewall::Applications list = applications;
  return ReportIfFailed(list.Remove(path), L"INetFwAuthorizedApplications::Remove failed");
}

HRESULT Firewall_XP::EnableApplication(platform::firewall::Application& entry, bool enabled) {
  return ReportIfFailed(entry.PutEnabled(enabled), L"INetFwAuthorizedApplication::put_Enabled failed");
}

}  // namespace zm::impl
