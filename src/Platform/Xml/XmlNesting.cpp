#include "Platform/Xml/XmlNesting.h"

#include <pugixml.hpp>

namespace zm::platform {

std::size_t XmlNestingDepth(const pugi::xml_node& node) {
  std::size_t deepest = 0;
  std::size_t level = 1;
  pugi::xml_node current = node.first_child();
  while (current) {
    if (current.type() == pugi::node_element && level > deepest) deepest = level;
    if (const pugi::xml_node child = current.first_child()) {
      current = child;
      ++level;
      continue;
    }
    // Up until a level has a next sibling; the walk ends back at node.
    while (!current.next_sibling()) {
      current = current.parent();
      --level;
      if (current == node) return deepest;
    }
    current = current.next_sibling();
  }
  return deepest;
}

bool IsXmlNestingWithinLimit(const std::string& utf8, std::size_t limit) {
  // pugixml parses without recursion, whatever the depth.
  pugi::xml_document document;
  if (!document.load_buffer(utf8.data(), utf8.size(), pugi::parse_minimal, pugi::encoding_utf8)) return false;
  return XmlNestingDepth(document) <= limit;
}

}  // namespace zm::platform
