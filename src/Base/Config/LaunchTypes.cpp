/*
 * Reads the launch types from XML, narrows them to the supported ones and turns a selection into
 * command line options. Load hands a document to Parse, which fills types_ by name and order_ in
 * document order; SetSupported then fills supported_, which both text getters depend on. Each Load
 * empties supported_, so SetSupported has to follow it.
 */
#include "Base/Config/LaunchTypes.h"

#include <boost/property_tree/ptree.hpp>

#include <exception>
#include <tuple>

#include "Base/HtmResource.h"
#include "Base/Log.h"

namespace zm::utils {

namespace pt = boost::property_tree;

bool LaunchType::operator==(const LaunchType& other) const {
  return std::tie(name, command, selectable, isDefault) ==
         std::tie(other.name, other.command, other.selectable, other.isDefault);
}

bool LaunchTypes::operator==(const LaunchTypes& other) const {
  return std::tie(types_, order_, supported_) == std::tie(other.types_, other.order_, other.supported_);
}

void LaunchTypes::Load(const String& customPath) {
  if (!customPath.empty()) {
    WriteLog(LOG_INFO, String::Format(L"Using custom launch.xml configuration path: %s", customPath));
    try {
      pt::wptree document;
      LoadXmlFile(customPath, document);
      Parse(document);
      return;
    } catch (const std::exception& e) {
      WriteLog(LOG_WARNING, String::Format(L"Error while reading %s : %S", customPath, e.what()));
    } catch (...) {
      WriteLog(LOG_WARNING, String::Format(L"Unknown error while reading %s", customPath));
    }
  }
  // Reached without a custom path or after a failed one. Parse clears first, so nothing of a
  // half-read custom document remains; an exception from here on goes to the caller.
  pt::wptree document;
  LoadHtmResourceXml(String::Format(L"%s/data/common/launch.xml", L"sorvo"), document);
  Parse(document);
}

void LaunchTypes::Parse(const pt::wptree& document) {
  Clear();
  bool sawDefault = false;
  // A missing protocol.types node or name attribute throws, which makes Load fall back when the
  // document was a custom one. A missing command just stays empty.
  for (const auto& child : document.get_child(L"protocol.types")) {
    if (child.first != L"type") continue;
    LaunchType type;
    type.name = String(child.second.get<std::wstring>(L"<xmlattr>.name"));
    type.command = String(child.second.get<std::wstring>(L"<xmlattr>.command", std::wstring()));
    type.isDefault = ReadXmlBool(child.second, L"<xmlattr>.default", false);
    type.selectable = ReadXmlBool(child.second, L"<xmlattr>.selectable", true);
    types_.emplace(type.name, type);  // the first definition of a name stays
    order_.push_back(type.name);
    sawDefault = sawDefault || type.isDefault;
  }
  // A missing default is only logged; the types read so far stay in use.
  if (!sawDefault) WriteLog(LOG_ERROR, L"Invalid launch configuration: default type not specified.");
}

void LaunchTypes::Clear() {
  types_.clear();
  order_.clear();
  supported_.clear();
}

LaunchType LaunchTypes::Find(const String& name) const {
  // An unknown name gives a default-constructed LaunchType, not an error.
  const auto found = types_.find(name);
  return found == types_.end() ? LaunchType() : found->second;
}

void LaunchTypes::SetSupported(const Names& names) {
  supported_.clear();
  for (const String& name : order_) {
    // Default types are supported even when names does not list them.
    if (names.count(name) || Find(name).isDefault) supported_.insert(name);
  }
  String unknown;
  for (const String& name : names) {
    // What is still not in supported_ has no definition in the document; all such names go into
    // one warning.
    if (supported_.count(name)) continue;
    if (!unknown.empty()) unknown += L", ";
    unknown += name;
  }
  if (!unknown.empty()) {
    WriteLog(LOG_WARNING, String::Format(L"Value(s) '%s' in tag /info/supported_launch_types unknown", unknown));
  }
}

String LaunchTypes::GetSupportedText() const {
  String text;
  // Walking order_ rather than supported_ keeps the document's order; "a;b;" then loses its last
  // semicolon.
  for (const String& name : order_) {
    if (supported_.count(name)) text += name + L";";
  }
  return text.TrimRight(L";");
}

String LaunchTypes::GetClientOptions(const Names& selected) const {
  String options;
  for (const String& name : supported_) {
    const LaunchType type = Find(name);
    // Only supported types are walked, so a selected but unsupported name adds nothing, while a
    // default type adds its command unselected. Commands "x" and "y" give "-x -y".
    if ((selected.count(name) || type.isDefault) && !type.command.empty()) {
      options += String::Format(L"-%s ", type.command);
    }
  }
  return options.TrimRight(L" \t\n\r");
}

}  // namespace zm::utils
