/*
 * Hands out message numbers by name from a table that lasts as long as the process, with one lock
 * around lookup and insertion.
 */
#include "Platform/Messages/MessageIds.h"

#include <map>
#include <mutex>
#include <string>

#include "Platform/Text/CaseMapping.h"

namespace zm::platform {

std::uint32_t RegisterMessageId(const wchar_t* name) {
  if (name == nullptr || *name == L'\0') return 0;
  static std::mutex lock;
  static std::map<std::wstring, std::uint32_t> ids;
  std::wstring key(name);
  unicode::UpperUnits(key);
  std::lock_guard<std::mutex> guard(lock);
  const auto found = ids.find(key);
  if (found != ids.end()) return found->second;
  // Entries are never removed, so the size gives the next free number: 0xC000 for the first name,
  // 0xC001 for the second.
  const std::uint32_t id = kFirstRegisteredMessage + static_cast<std::uint32_t>(ids.size());
  if (id > 0xFFFF) return 0;
  ids.emplace(std::move(key), id);
  return id;
}

}  // namespace zm::platform
