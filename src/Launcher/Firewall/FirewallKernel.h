#pragma once
// A firewall back end: what the facade asks of either firewall interface.

#include <cstdint>
#include <vector>

#include "Launcher/Firewall/FirewallErrorReporter.h"
#include "Launcher/Firewall/FirewallRule.h"
#include "Platform/Firewall/FirewallPolicy.h"
#include "Platform/Firewall/FirewallProfile.h"
#include "Platform/Errors/WindowsErrors.h"

namespace zm::impl {

using HRESULT = win32::HRESULT;

class FirewallKernel {
 public:
  virtual ~FirewallKernel() = default;

  virtual HRESULT Init() = 0;
  virtual HRESULT Release() = 0;
  virtual HRESULT AddRule(const FirewallRule& rule) = 0;
  // An empty mask finds a rule without looking.
  virtual HRESULT HasRule(const FirewallRule& rule, FirewallRuleMask mask, bool& found) = 0;
  virtual HRESULT RemoveMatched(const FirewallRule& rule, FirewallRuleMask mask) = 0;
  virtual HRESULT EnableMatched(const FirewallRule& rule, FirewallRuleMask mask, bool enabled) = 0;

 protected:
  // Collects every entry that matches, then applies action to each in the
  // order found; the first failing action ends it. Finding none is told as
  // a note: it is no failure.
  template <class Collection, class Action>
  static HRESULT gatherMatchedAndProcess(const Collection& collection, const FirewallRule& rule, FirewallRuleMask mask,
                                         Action action);
};

inline void ReportFirewallError(const wchar_t* text, HRESULT code) {
  FirewallErrorReporter::Instance().Report(text, code);
}

// A failed call is reported under its text; the code passes through.
inline HRESULT ReportIfFailed(HRESULT result, const wchar_t* failure) {
  if (win32::Failed(result)) ReportFirewallError(failure, result);
  return result;
}

// The state of one search: applied to an entry it says whether the entry
// matches the rule in every property of the mask. The tests run in the order
// of the mask's bits; the first that cannot read its property fails.
class RuleMatcher {
 public:
  RuleMatcher(const FirewallRule& rule, FirewallRuleMask mask) : rule_(rule), mask_(mask) {}

  HRESULT operator()(const platform::firewall::Rule& entry);
  HRESULT operator()(const platform::firewall::Application& entry);
  bool Stop() const { return matched; }

  bool matched = false;

 private:
  const FirewallRule& rule_;
  FirewallRuleMask mask_;
};

// A search that walks every entry and keeps those that match.
template <class Entry>
class MatchCollector {
 public:
  MatchCollector(const FirewallRule& rule, FirewallRuleMask mask) : matcher_(rule, mask) {}

  HRESULT operator()(const Entry& entry) {
    const HRESULT result = matcher_(entry);
    if (win32::Succeeded(result) && matcher_.matched) entries.push_back(entry);
    return result;
  }
  bool Stop() const { return false; }

  std::vector<Entry> entries;

 private:
  RuleMatcher matcher_;
};

// Visits the entries of a firewall collection until the functor fails or
// says to stop.
template <class Collection, class Functor>
HRESULT for_each_com_item(const Collection& collection, Functor& functor) {
  typename Collection::Walk walk;
  HRESULT result = collection.NewEnum(walk);
  if (win32::Failed(result)) {
    ReportFirewallError(L"for_each_com_item get__NewEnum failed", result);
    return result;
  }
  typename Collection::Item entry;
  // A failing step of the walk ends it like its end does.
  while (walk.Next(entry) == win32::S_OK) {
    result = functor(entry);
    if (win32::Failed(result)) return result;
    if (functor.Stop()) break;
  }
  return win32::S_OK;
}

template <class Collection, class Action>
HRESULT FirewallKernel::gatherMatchedAndProcess(const Collection& collection, const FirewallRule& rule,
                                                FirewallRuleMask mask, Action action) {
  if (mask == 0) return win32::S_OK;
  MatchCollector<typename Collection::Item> collector(rule, mask);
  const HRESULT result = for_each_com_item(collection, collector);
  if (win32::Failed(result)) return result;
  if (collector.entries.empty()) {
    FirewallErrorReporter::Instance().Note(
        L"FirewallKernel::gatherMatchedAndProcess skipped, no matching rules has been found");
    return result;
  }
  for (auto& entry : collector.entries) {
    const HRESULT done = action(entry);
    if (win32::Failed(done)) return done;
  }
  return win32::S_OK;
}

}  // namespace zm::impl
