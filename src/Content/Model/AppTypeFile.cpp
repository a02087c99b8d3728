#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <fstream>
#include <iterator>
#include <sstream>

#include "Base/Log/Log.h"
#include "Base/Xml/HtmResource.h"
#include "Content/Model/Content.h"

namespace zm {

namespace pt = boost::property_tree;

void Content::ReadAppTypeFile() {
  // The bare name: the start-up makes the working folder the current one.
  std::ifstream file("app_type.xml", std::ios::binary);
  if (!file) throw pt::xml_parser_error("cannot open file", "app_type.xml", 0);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  utils::RefuseDeepXml(text, "app_type.xml");
  std::istringstream stream(text);
  pt::ptree document;
  pt::read_xml(stream, document, pt::xml_parser::trim_whitespace);

  active_type_.clear();
  switch_to_type_.clear();
  const auto protocol = document.get_child_optional("protocol");
  if (!protocol) return;
  for (const auto& child : *protocol) {
    if (child.first == "app_type") {
      active_type_ = String(child.second.data().c_str());
      if (active_type_.empty()) {
        utils::WriteLog(utils::LOG_WARNING, String::Format(L"Empty value of app_type found in %s", L"app_type.xml"));
      }
    } else if (child.first == "switch_to_type") {
      switch_to_type_ = String(child.second.data().c_str());
    }
  }
}

}  // namespace zm
