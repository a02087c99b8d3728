/*
 * Reads and writes the small XML file that holds the active application type and the one to switch
 * to. Read parses a folder's file into the two members; Write is static and stores the two values
 * it is given, so reading and writing are independent of each other. Failures to open or parse
 * leave Read as exceptions.
 */
#include "Content/Model/AppTypeFile.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <fstream>
#include <iterator>
#include <sstream>

#include "Base/Files/LauncherPaths.h"
#include "Base/Files/WholeFile.h"
#include "Base/Log/Log.h"
#include "Base/Text/TextConversion.h"
#include "Base/Xml/HtmResource.h"

namespace zm::content {

namespace pt = boost::property_tree;

namespace {
constexpr char kAppTypeFileName[] = "app_type.xml";
}  // namespace

void AppTypeFile::Read(const String& folder) {
  const std::string path = folder.empty() ? std::string(kAppTypeFileName) : folder.ToUtf8() + "/" + kAppTypeFileName;
  std::ifstream file(path, std::ios::binary);
  // A missing file is reported too, a first start's included.
  if (!file) throw pt::xml_parser_error("cannot open file", "app_type.xml", 0);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Has to come before read_xml, which calls itself for nested elements and so uses more stack the
  // deeper the text nests.
  utils::RefuseDeepXml(text, "app_type.xml");
  std::istringstream stream(text);
  pt::ptree document;
  // Trimming keeps line breaks and indentation around a value out of the type names, which are
  // compared exactly elsewhere.
  pt::read_xml(stream, document, pt::xml_parser::trim_whitespace);

  // Cleared after the parse, so an exception above keeps the old values, while a document without
  // a protocol element leaves both empty.
  active_type_.clear();
  switch_to_type_.clear();
  const auto protocol = document.get_child_optional("protocol");
  if (!protocol) return;
  // If an element is repeated, the last one counts.
  for (const auto& child : *protocol) {
    if (child.first == "app_type") {
      active_type_ = String(child.second.data().c_str());
      // An empty type is reported but kept; it is no error for the caller.
      if (active_type_.empty()) {
        utils::WriteLog(utils::LOG_WARNING, String::Format(L"Empty value of app_type found in %s", L"app_type.xml"));
      }
    } else if (child.first == "switch_to_type") {
      switch_to_type_ = String(child.second.data().c_str());
    }
  }
}

String AppTypeFile::Path() {
  return String::Format(L"%s/%s", utils::LauncherPaths::Instance().GetPaths().GetWorkingDirUnc(), L"app_type.xml");
}

void AppTypeFile::Write(const String& path, const String& appType, const String& switchToType) {
  pt::ptree document;
  pt::ptree& protocol = document.add("protocol", "");
  // Children under this special name are written as attributes of the protocol element.
  protocol.put("<xmlattr>.name", "app_type");
  protocol.put("<xmlattr>.version", "3.0");
  protocol.add("app_type", utils::ToAnsiString(appType));
  protocol.add("switch_to_type", utils::ToAnsiString(switchToType));
  std::ostringstream text;
  pt::write_xml(text, document, pt::xml_writer_make_settings<std::string>(' ', 4, "utf-8"));
  // Written beside and renamed over the old file, so a failure never loses
  // the installation's state.
  const std::string bytes = text.str();
  // Clears what an interrupted earlier write left beside the file before a new temporary file is
  // made.
  utils::RemoveLeftoverTempFiles(path.c_str());
  utils::WriteFileSafe(path.c_str(), bytes.data(), bytes.size());
}

}  // namespace zm::content
