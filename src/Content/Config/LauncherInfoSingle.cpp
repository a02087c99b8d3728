#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <mutex>
#include <sstream>

#include "Base/Files/DriveType.h"
#include "Base/Xml/HtmResource.h"
#include "Content/Config/LauncherInfo.h"

namespace zm::utils {

namespace pt = boost::property_tree;

LockedPtr<LauncherInfo> LauncherInfoSingle::Instance() {
  // Made once, thread-safely, and kept to the end of the process so that
  // threads still running at exit never meet a destroyed record.
  static std::recursive_mutex* const lock = new std::recursive_mutex();
  static LauncherInfoSingle* const instance = [] {
    std::lock_guard<std::recursive_mutex> guard(*lock);
    auto* made = new LauncherInfoSingle();
    // The extraction thread count follows the configuration's two settings.
    SetMaxConcurrencySettings({[] { return Instance()->settings.GetMaxConcurrencySsd(); },
                               [] { return Instance()->settings.GetMaxConcurrencyHdd(); }});
    return made;
  }();
  return LockedPtr<LauncherInfo>(instance, lock);
}


int LauncherInfoSingle::SetLoadedXml(const String& text) {
  try {
    RefuseDeepXml(text.ToUtf8(), "");
    std::wistringstream stream(text);
    pt::wptree tree;
    pt::read_xml(stream, tree, pt::xml_parser::trim_whitespace);
    keptTree_ = std::move(tree);
    return 1;
  } catch (...) {
    return 0;
  }
}

void LauncherInfoSingle::WriteTree(const String& path, const pt::wptree& tree) {
  if (tree == keptTree_) return;
  LauncherInfo::WriteTree(path, tree);
  keptTree_ = tree;
}

}  // namespace zm::utils
