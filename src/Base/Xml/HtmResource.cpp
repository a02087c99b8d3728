/*
 * Reads XML from embedded resources, files or decoded text into a wide property tree. Both loaders
 * decode their bytes strictly as UTF-8 and pass the text to ParseXmlText, which checks the nesting
 * before the reader runs. Loading faults leave as exceptions, whereas ReadXmlBool answers a
 * missing or unknown value with the fallback.
 */
#include "Base/Xml/HtmResource.h"

#include <boost/property_tree/xml_parser.hpp>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "Base/Text/TextConversion.h"
#include "Platform/Resources/Resources.h"
#include "Platform/Xml/XmlNesting.h"

namespace zm::utils {

namespace pt = boost::property_tree;

void RefuseDeepXml(const std::string& utf8, const std::string& name) {
  // The property-tree reader recurses per level: measure first.
  if (!platform::IsXmlNestingWithinLimit(utf8)) {
    throw pt::xml_parser_error("not well-formed or nested too deeply", name, 0);
  }
}

void ParseXmlText(const String& text, pt::wptree& tree) {
  RefuseDeepXml(text.ToUtf8(), "");
  std::wistringstream stream(text);
  pt::read_xml(stream, tree, pt::xml_parser::trim_whitespace);
}

void LoadHtmResourceXml(const String& name, pt::wptree& tree) {
  const platform::Resource resource = platform::FindResource(name.ToUtf8());
  if (!resource) throw std::range_error("Can't find resource \"" + ToAnsiString(name) + "\"");
  ParseXmlText(Utf8ToWide(resource.Text()), tree);
}

void LoadXmlFile(const String& path, pt::wptree& tree) {
  const std::string file = path.ToUtf8();
  std::ifstream in(file, std::ios::binary);
  if (!in) throw pt::xml_parser_error("cannot open file", file, 0);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ParseXmlText(Utf8ToWide(bytes), tree);
}

bool ReadXmlBool(const pt::wptree& node, const wchar_t* path, bool fallback) {
  const auto value = node.get_optional<std::wstring>(path);
  if (!value) return fallback;
  // Trimming needs a copy, as the tree is const. The comparison is case-sensitive, so "True" gives
  // the fallback.
  String text(*value);
  text.Trim(L" \t\r\n");
  if (text == L"1" || text == L"true") return true;
  if (text == L"0" || text == L"false") return false;
  return fallback;
}

}  // namespace zm::utils
