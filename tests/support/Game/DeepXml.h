#pragma once
// Hostile XML: a document whose root element holds `levels` nested elements.

#include <string>

namespace zm::testing {

inline std::string NestedXml(const std::string& root, std::size_t levels) {
  std::string text = "<" + root + ">";
  text.reserve(levels * 7 + 2 * root.size() + 5);
  for (std::size_t i = 0; i < levels; ++i) text += "<a>";
  for (std::size_t i = 0; i < levels; ++i) text += "</a>";
  return text + "</" + root + ">";
}

// Deep enough to overflow the stack of a reader that recurses per level.
constexpr std::size_t kHostileLevels = 30000;

}  // namespace zm::testing
