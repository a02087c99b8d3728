#pragma once
// The rule-based firewall interface over the rule store: a policy, its rule
// collection, and rules, each call answering an HRESULT. A rule is made on
// its own and then added; a rule found in the collection is the stored one,
// so what is put into it is written to the store at once.

#include <string>
#include <vector>

#include "Platform/Firewall/FirewallStore.h"

namespace zm::platform::firewall {

class Rule {
 public:
  HRESULT GetName(std::wstring& value) const;
  HRESULT GetApplicationName(std::wstring& value) const;
  HRESULT GetProtocol(std::int32_t& value) const;
  HRESULT GetAction(std::int32_t& value) const;
  HRESULT GetDirection(std::int32_t& value) const;
  HRESULT GetEnabled(bool& value) const;
  HRESULT GetGrouping(std::wstring& value) const;

  HRESULT PutName(const std::wstring& value);
  HRESULT PutDescription(const std::wstring& value);
  HRESULT PutApplicationName(const std::wstring& value);
  HRESULT PutProtocol(std::int32_t value);
  HRESULT PutDirection(std::int32_t value);
  HRESULT PutAction(std::int32_t value);
  HRESULT PutEnabled(bool value);
  HRESULT PutGrouping(const std::wstring& value);

  const RuleRecord& Record() const { return record_; }

 private:
  friend class Rules;
  friend class RuleEnum;

  template <class Value>
  HRESULT pvt_Get(Call call, const Value& field, Value& value) const;
  template <class Value>
  HRESULT pvt_Put(Call call, Value RuleRecord::*field, const Value& value);

  RuleRecord record_;
};

// A rule on its own, not yet in the store.
HRESULT CreateRule(Rule& rule);

// The rules as they were when the walk began.
class RuleEnum {
 public:
  // S_OK with the next rule, S_FALSE at the end.
  HRESULT Next(Rule& rule);

 private:
  friend class Rules;
  std::vector<RuleRecord> rules_;
  std::size_t next_ = 0;
};

class Rules {
 public:
  using Walk = RuleEnum;
  using Item = Rule;

  HRESULT NewEnum(RuleEnum& walk) const;
  HRESULT Add(const Rule& rule);
  // Every rule of that name.
  HRESULT Remove(const std::wstring& name);
};

class Policy {
 public:
  // Connects to the store: it must be readable.
  static HRESULT Create(Policy& policy);
  HRESULT GetRules(Rules& rules) const;
};

}  // namespace zm::platform::firewall
