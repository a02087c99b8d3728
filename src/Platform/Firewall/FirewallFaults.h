#pragma once
// Failures of the firewall's calls on demand, for tests: the store itself
// fails only as files fail (a store that cannot be read or written), which
// leaves most calls no way to fail at all.

#include <cstdint>

namespace zm::platform::firewall {

using HRESULT = std::int32_t;

// Every call of the two firewall interfaces that can fail.
enum class Call {
  // Rule-based interface.
  CreatePolicy,
  GetRules,
  CreateRule,
  RulesNewEnum,
  RulesEnumNext,
  RuleGetName,
  RuleGetApplicationName,
  RuleGetProtocol,
  RuleGetAction,
  RuleGetDirection,
  RuleGetEnabled,
  RuleGetGrouping,
  RulePutName,
  RulePutDescription,
  RulePutApplicationName,
  RulePutProtocol,
  RulePutDirection,
  RulePutAction,
  RulePutEnabled,
  RulePutGrouping,
  RulesAdd,
  RulesRemove,
  // Authorised-applications interface.
  CreateManager,
  GetLocalPolicy,
  GetCurrentProfile,
  GetAuthorizedApplications,
  CreateApplication,
  ApplicationsNewEnum,
  ApplicationsEnumNext,
  ApplicationGetName,
  ApplicationGetProcessImageFileName,
  ApplicationGetEnabled,
  ApplicationPutProcessImageFileName,
  ApplicationPutName,
  ApplicationPutEnabled,
  ApplicationsAdd,
  ApplicationsRemove,
};

// The call fails with code from its (skip + 1)-th use on, until cleared.
void InjectFault(Call call, HRESULT code, unsigned skip = 0);
void ClearFaults();

// The injected failure of this use of the call, or 0.
HRESULT TakeFault(Call call);

// Clears the injected failures when it ends.
class ScopedFaults {
 public:
  ScopedFaults() = default;
  ~ScopedFaults() { ClearFaults(); }
  ScopedFaults(const ScopedFaults&) = delete;
  ScopedFaults& operator=(const ScopedFaults&) = delete;
};

}  // namespace zm::platform::firewall
