#pragma once
// The firewall of this platform, as far as the programs use one: a store of
// rules in a file of the user's configuration folder,
// $VELMORA_FIREWALL_FILE (tests), else $XDG_CONFIG_HOME/velmora/firewall.xml.
// It holds the two lists the two firewall interfaces work on: rules (name,
// description, program, group, protocol, action, direction, enabled) and
// authorised applications (name, program, enabled). The store never touches
// the host's own firewall; HostFirewall.h reaches that.
//
// Every operation reads the file under a lock; a change replaces it whole.
// A store file the user may not write refuses every change with access
// denied, as a firewall refuses a user who is no administrator.
// Results are HRESULTs; file failures carry their Windows code.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Errors/SystemError.h"
#include "Platform/Firewall/FirewallFaults.h"

namespace zm::platform::firewall {

constexpr const char* kFirewallFileVariable = "VELMORA_FIREWALL_FILE";

// Protocol "any", actions and directions as the rule interface counts them.
constexpr std::int32_t kProtocolAny = 256;
constexpr std::int32_t kActionBlock = 0;
constexpr std::int32_t kActionAllow = 1;
constexpr std::int32_t kDirectionIn = 1;
constexpr std::int32_t kDirectionOut = 2;

bool FirewallFilePath(std::string& path, SystemError* error = nullptr);

struct RuleRecord {
  // Stable while the rule is stored; 0 for a rule not in the store.
  std::uint64_t id = 0;
  std::wstring name;
  std::wstring description;
  std::wstring applicationName;
  std::wstring grouping;
  std::int32_t protocol = kProtocolAny;
  std::int32_t action = kActionAllow;
  std::int32_t direction = kDirectionIn;
  bool enabled = false;
};

struct ApplicationRecord {
  std::uint64_t id = 0;
  std::wstring name;
  std::wstring processImageFileName;
  bool enabled = false;
};

namespace store {

// The store can be read.
HRESULT Check();

HRESULT ReadRules(std::vector<RuleRecord>& rules);
// Appends the rule; rules may share a name. Sets record.id.
HRESULT AddRule(RuleRecord& record);
// Replaces the stored rule of record.id.
HRESULT UpdateRule(const RuleRecord& record);
// Removes every rule of exactly that name; none is "file not found".
HRESULT RemoveRules(const std::wstring& name);

HRESULT ReadApplications(std::vector<ApplicationRecord>& applications);
// One entry per program (compared without case): an entry for the same
// program is replaced. Sets record.id.
HRESULT AddApplication(ApplicationRecord& record);
HRESULT UpdateApplication(const ApplicationRecord& record);
// Removes the entry of the program (compared without case); none is "file
// not found".
HRESULT RemoveApplication(const std::wstring& processImageFileName);

}  // namespace store

}  // namespace zm::platform::firewall
