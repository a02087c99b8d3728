/*
 * Keeps a list of resource tables owned by their registrants and searches it linearly by
 * normalised name. Registering, removing and finding all take the same lock, and a found resource
 * points straight into the table's data without copying it.
 */
#include "Platform/Resources/Resources.h"

#include <cctype>
#include <mutex>
#include <vector>

namespace zm::platform {
namespace {

struct Registry {
  std::mutex lock;
  std::vector<std::pair<const ResourceEntry*, std::size_t>> tables;
};

Registry& TheRegistry() {
  // Built on first use, so tables can be registered during static start-up in any order; never
  // destroyed, so static destructors may still call in.
  static Registry* registry = new Registry();
  return *registry;
}

std::string Key(const std::string& name) {
  std::string key;
  key.reserve(name.size());
  for (const char c : name) key.push_back(c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  while (!key.empty() && key.front() == '/') key.erase(0, 1);
  return key;
}

}  // namespace

void RegisterResources(const ResourceEntry* entries, std::size_t count) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.tables.emplace_back(entries, count);
}

void UnregisterResources(const ResourceEntry* entries) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  // Removes only the oldest entry when a table was registered twice; an unknown pointer changes
  // nothing.
  for (auto table = registry.tables.begin(); table != registry.tables.end(); ++table) {
    if (table->first == entries) {
      registry.tables.erase(table);
      return;
    }
  }
}

Resource FindResource(const std::string& name) {
  const std::string key = Key(name);
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  // Later tables win, so a test can put its own resource over a built-in one.
  for (auto table = registry.tables.rbegin(); table != registry.tables.rend(); ++table) {
    for (std::size_t i = 0; i < table->second; ++i) {
      if (Key(table->first[i].name) == key) return Resource{table->first[i].data, table->first[i].size};
    }
  }
  return Resource();
}

}  // namespace zm::platform
