#pragma once
// The files under resources/ (the page, localisation tables, built-in
// descriptions, icons) are compiled into the programs. A resource is named
// by its path below resources/ with "/" separators, looked up without
// regard to letter case.

#include <cstddef>
#include <string>

namespace zm::platform {

struct ResourceEntry {
  const char* name;
  const unsigned char* data;
  std::size_t size;
};

struct Resource {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  explicit operator bool() const { return data != nullptr; }
  std::string Text() const { return std::string(reinterpret_cast<const char*>(data), size); }
};

// Adds a table of resources; the table must live for the whole process.
// The build registers the program's own table during static start-up.
void RegisterResources(const ResourceEntry* entries, std::size_t count);
// Removes a table registered before (tests put their own over built-in ones
// and must take them away again).
void UnregisterResources(const ResourceEntry* entries);

// A leading "/" is ignored; "\" counts as "/".
Resource FindResource(const std::string& name);

}  // namespace zm::platform
