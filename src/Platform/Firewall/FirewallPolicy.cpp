/*
 * Carries the rule-based calls over to the rule store; each one first asks TakeFault whether it is
 * to fail. A Policy hands out Rules, Rules fills a RuleEnum with a copy of the stored records, and
 * the walk turns each record into a Rule. The record's id then decides what a put does: zero keeps
 * the change in the object, any other value sends it to the store.
 */
#include "Platform/Firewall/FirewallPolicy.h"

#include "Platform/Errors/WindowsErrors.h"

namespace zm::platform::firewall {

// Reads the object's own copy, not the store, so a change made through another Rule is not seen
// here. A fault leaves value untouched.
template <class Value>
HRESULT Rule::pvt_Get(Call call, const Value& field, Value& value) const {
  if (const HRESULT fault = TakeFault(call)) return fault;
  value = field;
  return win32::S_OK;
}

template <class Value>
HRESULT Rule::pvt_Put(Call call, Value RuleRecord::*field, const Value& value) {
  if (const HRESULT fault = TakeFault(call)) return fault;
  // A store without a counter numbers its entries from 1, which leaves 0 for a rule that was never
  // added.
  if (record_.id == 0) {
    record_.*field = value;
    return win32::S_OK;
  }
  // The change is tried on a copy, so that after a failed write the object still shows its former
  // value.
  RuleRecord changed = record_;
  changed.*field = value;
  const HRESULT result = store::UpdateRule(changed);
  if (result == win32::S_OK) record_ = changed;
  return result;
}

HRESULT Rule::GetName(std::wstring& value) const { return pvt_Get(Call::RuleGetName, record_.name, value); }
HRESULT Rule::GetApplicationName(std::wstring& value) const {
  return pvt_Get(Call::RuleGetApplicationName, record_.applicationName, value);
}
HRESULT Rule::GetProtocol(std::int32_t& value) const { return pvt_Get(Call::RuleGetProtocol, record_.protocol, value); }
HRESULT Rule::GetAction(std::int32_t& value) const { return pvt_Get(Call::RuleGetAction, record_.action, value); }
HRESULT Rule::GetDirection(std::int32_t& value) const {
  return pvt_Get(Call::RuleGetDirection, record_.direction, value);
}
HRESULT Rule::GetEnabled(bool& value) const { return pvt_Get(Call::RuleGetEnabled, record_.enabled, value); }
HRESULT Rule::GetGrouping(std::wstring& value) const { return pvt_Get(Call::RuleGetGrouping, record_.grouping, value); }

HRESULT Rule::PutName(const std::wstring& value) { return pvt_Put(Call::RulePutName, &RuleRecord::name, value); }
HRESULT Rule::PutDescription(const std::wstring& value) {
  return pvt_Put(Call::RulePutDescription, &RuleRecord::description, value);
}
HRESULT Rule::PutApplicationName(const std::wstring& value) {
  return pvt_Put(Call::RulePutApplicationName, &RuleRecord::applicationName, value);
}
HRESULT Rule::PutProtocol(std::int32_t value) { return pvt_Put(Call::RulePutProtocol, &RuleRecord::protocol, value); }
HRESULT Rule::PutDirection(std::int32_t value) {
  return pvt_Put(Call::RulePutDirection, &RuleRecord::direction, value);
}
HRESULT Rule::PutAction(std::int32_t value) { return pvt_Put(Call::RulePutAction, &RuleRecord::action, value); }
HRESULT Rule::PutEnabled(bool value) { return pvt_Put(Call::RulePutEnabled, &RuleRecord::enabled, value); }
HRESULT Rule::PutGrouping(const std::wstring& value) {
  return pvt_Put(Call::RulePutGrouping, &RuleRecord::grouping, value);
}

HRESULT CreateRule(Rule& rule) {
  if (const HRESULT fault = TakeFault(Call::CreateRule)) return fault;
  // Drops the id of a Rule used before; with it, later puts would write into that stored rule.
  rule = Rule();
  return win32::S_OK;
}

HRESULT RuleEnum::Next(Rule& rule) {
  if (const HRESULT fault = TakeFault(Call::RulesEnumNext)) return fault;
  if (next_ >= rules_.size()) return win32::S_FALSE;
  rule = Rule();
  // The id comes along with the record, which ties the Rule to its stored entry.
  rule.record_ = rules_[next_++];
  return win32::S_OK;
}

HRESULT Rules::NewEnum(RuleEnum& walk) const {
  if (const HRESULT fault = TakeFault(Call::RulesNewEnum)) return fault;
  // A reused walk starts again at the first rule, and if the read fails it is left empty.
  walk = RuleEnum();
  return store::ReadRules(walk.rules_);
}

HRESULT Rules::Add(const Rule& rule) {
  if (const HRESULT fault = TakeFault(Call::RulesAdd)) return fault;
  // The store writes the new id into this copy. The caller's rule keeps its own id, so puts into a
  // rule just made and added stay in the object; to change the stored rule, fetch it through a
  // walk.
  RuleRecord record = rule.record_;
  return store::AddRule(record);
}

HRESULT Rules::Remove(const std::wstring& name) {
  if (const HRESULT fault = TakeFault(Call::RulesRemove)) return fault;
  return store::RemoveRules(name);
}

HRESULT Policy::Create(Policy& policy) {
  if (const HRESULT fault = TakeFault(Call::CreatePolicy)) return fault;
  policy = Policy();
  return store::Check();
}

HRESULT Policy::GetRules(Rules& rules) const {
  if (const HRESULT fault = TakeFault(Call::GetRules)) return fault;
  rules = Rules();
  return win32::S_OK;
}

}  // namespace zm::platform::firewall
