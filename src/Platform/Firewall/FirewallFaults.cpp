/*
 * Holds the failures planted by tests, at most one for each kind of call, in a map that one mutex
 * guards; the firewall interfaces ask TakeFault before they do their work.
 */
#include "Platform/Firewall/FirewallFaults.h"

#include <map>
#include <mutex>

namespace zm::platform::firewall {
namespace {

struct Fault {
  HRESULT code = 0;
  unsigned skip = 0;
};

std::mutex g_lock;
std::map<Call, Fault>& Faults() {
  static std::map<Call, Fault> faults;
  return faults;
}

}  // namespace

void InjectFault(Call call, HRESULT code, unsigned skip) {
  std::lock_guard<std::mutex> guard(g_lock);
  // A second fault for the same call replaces the first, along with what was left of its skip.
  Faults()[call] = Fault{code, skip};
}

void ClearFaults() {
  std::lock_guard<std::mutex> guard(g_lock);
  Faults().clear();
}

HRESULT TakeFault(Call call) {
  std::lock_guard<std::mutex> guard(g_lock);
  const auto found = Faults().find(call);
  if (found == Faults().end()) return 0;
  if (found->second.skip > 0) {
    --found->second.skip;
    return 0;
  }
  return found->second.code;
}

}  // namespace zm::platform::firewall
