/*
 * Reads the launch types from an XML description, narrows them to the supported ones and turns
 * them into client options and a JSON list for the user interface. Load comes first, since parsing
 * clears the supported names as well as the types; SetSupported then fills them, and the text,
 * option and list builders read the result. The document's order is kept separately from the
 * lookup by name, because the supported text and the list must follow it.
 */
#include "Content/Config/LaunchTypes.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <exception>
#include <algorithm>
#include <sstream>
#include <tuple>

#include "Base/Xml/HtmResource.h"
#include "Content/Config/LauncherInfo.h"
#include "Base/Xml/LocalizedResources.h"
#include "Base/Log/Log.h"

namespace zm::utils {

namespace pt = boost::property_tree;

bool LaunchType::operator==(const LaunchType& other) const {
  return std::tie(name, command, selectable, isDefault) ==
         std::tie(other.name, other.command, other.selectable, other.isDefault);
}

bool LaunchTypes::operator==(const LaunchTypes& other) const {
  return std::tie(types_, order_, supported_) == std::tie(other.types_, other.order_, other.supported_);
}

// The custom file is optional: any failure in reading or parsing it is logged and the built-in
// description is used instead. An error in the built-in description itself goes on to the caller.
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
  pt::wptree document;
  LoadHtmResourceXml(String::Format(L"%s/data/common/launch.xml", L"sorvo"), document);
  // Parsing begins by clearing, so types taken from a custom file before it failed do not mix with
  // the built-in ones.
  Parse(document);
}

void LaunchTypes::Parse(const pt::wptree& document) {
  Clear();
  bool sawDefault = false;
  // A document without "protocol.types", or a type without a name, throws here, which for a custom
  // file makes Load fall back. The command and the two flags have defaults and may be missing.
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
  // Only logged: the types read so far stay in use without a default.
  if (!sawDefault) WriteLog(LOG_ERROR, L"Invalid launch configuration: default type not specified.");
}

void LaunchTypes::Clear() {
  types_.clear();
  order_.clear();
  supported_.clear();
}

// An unknown name gives a default-constructed type rather than an error, so callers need not check
// first.
LaunchType LaunchTypes::Find(const String& name) const {
  const auto found = types_.find(name);
  return found == types_.end() ? LaunchType() : found->second;
}

void LaunchTypes::SetSupported(const Names& names) {
  supported_.clear();
  for (const String& name : order_) {
    // Default types are supported even if the configuration leaves them out. With a default "a"
    // and a plain "b" in the document, the names "b" and "x" give "a" and "b" as supported and a
    // warning about "x".
    if (names.count(name) || Find(name).isDefault) supported_.insert(name);
  }
  std::vector<String> unknownNames;
  for (const String& name : names) {
    if (!supported_.count(name)) unknownNames.push_back(name);
  }
  const String unknown = JoinTexts(unknownNames, L", ");
  if (!unknown.empty()) {
    WriteLog(LOG_WARNING, String::Format(L"Value(s) '%s' in tag /info/supported_launch_types unknown", unknown));
  }
}

// Follows the document's order and drops the last separator, giving for example "a;b", or an empty
// text when nothing is supported.
String LaunchTypes::GetSupportedText() const {
  String text;
  for (const String& name : order_) {
    if (supported_.count(name)) text += name + L";";
  }
  return text.TrimRight(L";");
}

String LaunchTypes::GetClientOptions(const Names& selected) const {
  String options;
  for (const String& name : supported_) {
    const LaunchType type = Find(name);
    // A default type adds its command whether selected or not, while a selected type that is not
    // supported adds nothing. Commands "x" and "y" give "-x -y".
    if ((selected.count(name) || type.isDefault) && !type.command.empty()) {
      options += String::Format(L"-%s ", type.command);
    }
  }
  return options.TrimRight(L" \t\n\r");
}

// Finds the most specific text key that exists. Each part extends the stem before it, so "my_type"
// and "sorvo" give the stems "MYTYPE" and "MYTYPE_SORVO"; an empty result means that none has a
// text.
String FindLaunchTypeTextKey(const String& prefix, std::initializer_list<String> parts) {
  std::vector<String> stems;
  for (String part : parts) {
    // Underscores inside a part are removed because "_" separates the parts of a key.
    part.erase(std::remove(part.begin(), part.end(), L'_'), part.end());
    part.ToUpper();
    stems.push_back(stems.empty() ? part : stems.back() + L"_" + part);
  }
  const String language = LauncherInfoSingle::Instance()->settings.GetLang();
  // Walks backwards so that the longest stem is tried first and the shorter ones serve as
  // fallbacks.
  for (auto stem = stems.rbegin(); stem != stems.rend(); ++stem) {
    const String key = String::Format(L"%s_%s", prefix, *stem);
    if (LocalizedResources::Instance().HasString(key.c_str(), language.c_str(), L"en")) return key;
  }
  return String();
}

String LaunchTypes::GetHeadingKey(const String& name) {
  return FindLaunchTypeTextKey(L"LAUNCH_TYPE_DESCRIPTION_HEADING", {name, L"sorvo"});
}

String LaunchTypes::GetParagraphKey(const String& name) {
  return FindLaunchTypeTextKey(L"LAUNCH_TYPE_DESCRIPTION_PARAGRAPH", {name, L"sorvo"});
}

String LaunchTypes::BuildUiList() const {
  const String language = LauncherInfoSingle::Instance()->settings.GetLang();
  auto text = [&language](const String& key) {
    // An empty key means no description was found; the entry then gets an empty text instead of a
    // lookup.
    return key.empty() ? String()
                       : String(LocalizedResources::Instance().GetString(key.c_str(), language.c_str(), L"en"));
  };
  pt::wptree document;
  pt::wptree& list = document.add_child(L"launch_types", pt::wptree());
  for (const String& name : order_) {
    const LaunchType type = Find(name);
    // Types that are supported but not selectable stay out of the list, though GetClientOptions
    // can still use their commands.
    if (!type.selectable || !supported_.count(name)) continue;
    pt::wptree entry;
    entry.put(L"description_heading", text(GetHeadingKey(name)));
    entry.put(L"description_paragraph", text(GetParagraphKey(name)));
    // Names are keys of the list, not paths: a "." must not nest them.
    list.push_back(std::make_pair(name, entry));
  }
  std::wostringstream json;
  // Compact output, without indentation; the line end that the writer adds is trimmed below. With
  // no entry to show, "launch_types" is written as an empty string, since a tree node without
  // children becomes a JSON string.
  pt::write_json(json, document, false);
  return String(json.str()).TrimRight(L"\r\n");
}

}  // namespace zm::utils
