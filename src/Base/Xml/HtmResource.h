#pragma once
// XML documents among the program's embedded resources, read into a wide
// property tree (whitespace trimmed).

#include <boost/property_tree/ptree.hpp>

#include "Base/Text/String.h"

namespace zm::utils {

// Throws std::range_error "Can't find resource \"<name>\"" when there is no
// such resource, std::logic_error when it is not UTF-8, and the XML reader's
// error when it is not well-formed or nested too deeply.
void LoadHtmResourceXml(const String& name, boost::property_tree::wptree& tree);

// The same for XML text already decoded.
void ParseXmlText(const String& text, boost::property_tree::wptree& tree);

// Reads an XML file's bytes as UTF-8; throws like the above.
void LoadXmlFile(const String& path, boost::property_tree::wptree& tree);

// Throws the XML reader's error for a document that is not well-formed or is
// nested deeper than the limit of Platform/Xml/XmlNesting.h; every text goes
// through it before a property-tree reader sees it.
void RefuseDeepXml(const std::string& utf8, const std::string& name);

// "1"/"true" and "0"/"false", blanks around them allowed; anything else is
// the fallback.
bool ReadXmlBool(const boost::property_tree::wptree& node, const wchar_t* path, bool fallback);

}  // namespace zm::utils
