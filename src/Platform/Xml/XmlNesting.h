#pragma once
// Documents from files can be hostile: readers that recurse once per element
// level (Boost's property-tree reader, tree copies and comparisons) overflow
// the stack on a document nested some ten thousand levels deep, where no
// catch helps. Such documents are measured here, without recursion, and
// refused before any recursive reader sees them. No document of ours comes
// near the limit.

#include <cstddef>
#include <string>

namespace pugi {
class xml_node;
}  // namespace pugi

namespace zm::platform {

constexpr std::size_t kMaxXmlNesting = 256;

// The element levels below node (a document's root element is level 1),
// counted by a walk that does not recurse.
std::size_t XmlNestingDepth(const pugi::xml_node& node);

// True for a well-formed document (UTF-8) nested no deeper than limit.
bool IsXmlNestingWithinLimit(const std::string& utf8, std::size_t limit = kMaxXmlNesting);

}  // namespace zm::platform
