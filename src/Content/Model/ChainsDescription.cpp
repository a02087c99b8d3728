/*
 * Reads the chain declarations into declared_. Parts, application types, targets and chains are
 * read in this order, since later sections look up names in the local maps filled by earlier ones.
 * A reference to an undeclared name is logged and replaced by a default value, so loading goes on;
 * a missing section or required attribute throws. LoadWithFallback uses that exception to change
 * from a custom file to the built-in description.
 */
#include "Content/Model/ChainsDescription.h"

#include <boost/property_tree/ptree.hpp>

#include <exception>

#include "Base/Xml/HtmResource.h"
#include "Base/Log/Log.h"

namespace zm::content {

namespace pt = boost::property_tree;
using utils::LOG_ERROR;
using utils::LOG_INFO;
using utils::LOG_WARNING;
using utils::WriteLog;

namespace {

String Attribute(const pt::wptree& node, const wchar_t* name) {
  // This form of get throws when the attribute is missing, which ends the whole load.
  return String(node.get<std::wstring>(std::wstring(L"<xmlattr>.") + name));
}

String OptionalAttribute(const pt::wptree& node, const wchar_t* name) {
  // The default value makes a missing attribute look the same as an empty one.
  return String(node.get<std::wstring>(std::wstring(L"<xmlattr>.") + name, std::wstring()));
}

bool Flag(const pt::wptree& node, const wchar_t* name, bool fallback) {
  return utils::ReadXmlBool(node, (std::wstring(L"<xmlattr>.") + name).c_str(), fallback);
}

// Logs and returns, so callers must go on with a usable substitute.
void InvalidChainConfiguration(const String& text) {
  WriteLog(LOG_ERROR, L"Invalid chain configuration: " + text);
}

}  // namespace

void ChainsDescription::LoadWithFallback(const String& customPath) {
  if (!customPath.empty()) {
    WriteLog(LOG_INFO, String::Format(L"Using custom chains configuration path: %s", customPath));
    try {
      Load(customPath);
      return;
    } catch (const std::exception& e) {
      // The capital S is there because what() returns narrow text while the format is wide.
      WriteLog(LOG_WARNING, String::Format(L"Error while reading %s : %S", customPath, e.what()));
    } catch (...) {
      WriteLog(LOG_WARNING, String::Format(L"Unknown error while reading %s", customPath));
    }
  }
  // Outside the try block: if the built-in description fails as well, the exception reaches the
  // caller. Load resets declared_, so nothing from a half-read custom file remains.
  Load(String());
}

void ChainsDescription::Load(const String& path) {
  pt::wptree document;
  if (path.empty()) {
    utils::LoadHtmResourceXml(String::Format(L"%s/data/common/chains.xml", L"sorvo"), document);
  } else {
    utils::LoadXmlFile(path, document);
  }

  // Reset after the document was read, so an unreadable file keeps the old declarations, while a
  // section missing further down leaves them partly filled.
  declared_ = ChainsConfig();
  std::map<String, Part> parts;
  std::map<String, AppType> appTypes;
  std::map<String, Target> targets;

  for (const auto& child : document.get_child(L"protocol.parts")) {
    // Attributes and comments are child nodes in the tree too and are skipped here, as in the
    // loops below.
    if (child.first != L"part") continue;
    Part part;
    part.name = Attribute(child.second, L"name");
    part.has_lang = Flag(child.second, L"has_lang", false);
    part.stats = Flag(child.second, L"stats", false);
    part.system = Flag(child.second, L"system", false);
    part.integrity = Flag(child.second, L"integrity", false);
    declared_.parts.push_back(part);
    // If a name is declared twice, the list keeps both parts and the map the later one.
    parts[part.name] = part;
    if (part.has_lang) declared_.lang_parts.insert(part.name);
  }

  for (const auto& child : document.get_child(L"protocol.app_types")) {
    if (child.first != L"app_type") continue;
    AppType type;
    type.name = Attribute(child.second, L"name");
    appTypes[type.name] = type;
    // The first type marked initial wins; later marks have no effect.
    if (Flag(child.second, L"initial", false) && declared_.initial_app_type.empty()) {
      declared_.initial_app_type = type.name;
    }
  }

  for (const auto& child : document.get_child(L"protocol.targets")) {
    if (child.first != L"target") continue;
    const String name = Attribute(child.second, L"name");
    // A target shares its name with an application type, which is why the types are read first.
    const auto type = appTypes.find(name);
    if (type == appTypes.end()) {
      InvalidChainConfiguration(
          String::Format(L"Target %s declaration invalid: related app_type not declared.", name));
    }
    Target target;
    target.name = type == appTypes.end() ? String() : type->second.name;
    target.win64 = Flag(child.second, L"win64", false);
    target.logo = Flag(child.second, L"logo", false);
    // Stored under the declared name even if the type is unknown; a chain then finds the target
    // but gets an empty target name from it.
    targets[name] = target;
  }

  for (const auto& child : document.get_child(L"protocol.chains")) {
    if (child.first != L"chain") continue;
    Chain chain;
    chain.name = Attribute(child.second, L"name");
    const String targetName = Attribute(child.second, L"target");
    const auto target = targets.find(targetName);
    if (target == targets.end()) {
      InvalidChainConfiguration(
          String::Format(L"Chain %s declaration invalid. Related target not found.", chain.name));
    }
    // Reported, but the chain is still kept. The check needs the initial type, which was set in
    // the app_types loop.
    if (targetName == declared_.initial_app_type) {
      InvalidChainConfiguration(
          String::Format(L"Chain %s declaration invalid. Cannot use %s as a target.", chain.name, targetName));
    }
    (target == targets.end() ? Target() : target->second).CopyToChain(chain);
    if (Flag(child.second, L"default", false) && declared_.default_chain.empty()) {
      declared_.default_chain = chain.name;
    }
    PartInfos& infos = declared_.chain_part_infos[chain.name];
    // If a chain name is declared again, the part infos of the earlier declaration are dropped
    // here.
    infos.clear();
    declared_.chain_names.push_back(chain.name);

    for (const auto& item : child.second) {
      if (item.first != L"part") continue;
      const String partName = Attribute(item.second, L"name");
      const auto part = parts.find(partName);
      if (part == parts.end()) {
        InvalidChainConfiguration(String::Format(L"Chain %s declaration invalid. Related part %s not found.",
                                                 chain.name, partName));
      }
      PartInfo info;
      (part == parts.end() ? Part() : part->second).CopyToPartInfo(info);
      // Set after the copy, so that an undeclared part, copied from a default Part, still carries
      // its name.
      info.name = partName;
      const String appType = OptionalAttribute(item.second, L"app_type");
      if (!appType.empty()) {
        const auto type = appTypes.find(appType);
        if (type == appTypes.end()) {
          InvalidChainConfiguration(String::Format(L"Chain %s declaration is invalid. Related app_type %s not found.",
                                                   chain.name, appType));
        }
        const AppType declared = type == appTypes.end() ? AppType() : type->second;
        declared.CopyToAppType(info);
        // One app_type serves both modes unless install_mode_app_type says otherwise. With
        // app_type a and install_mode_app_type b, both become a here and the second is then
        // replaced by b, so this block must come first.
        declared.CopyToInstallModeAppType(info);
      }
      const String installModeType = OptionalAttribute(item.second, L"install_mode_app_type");
      if (!installModeType.empty()) {
        const auto type = appTypes.find(installModeType);
        if (type == appTypes.end()) {
          InvalidChainConfiguration(String::Format(
              L"Chain %s declaration is invalid. Related install_mode_app_type %s not found.", chain.name,
              installModeType));
        }
        (type == appTypes.end() ? AppType() : type->second).CopyToInstallModeAppType(info);
      }
      // The part's own flags are the fallback. A part declared with integrity true keeps it if the
      // chain says nothing and loses it in this chain if the chain says false.
      info.system = Flag(item.second, L"system", info.system);
      info.integrity = Flag(item.second, L"integrity", info.integrity);
      info.stats = Flag(item.second, L"stats", info.stats);
      chain.parts.push_back(partName);
      infos[partName] = info;
    }
    // Stores a copy, so it has to wait until the loop has filled chain.parts.
    declared_.chains[chain.name] = chain;
  }

  // Both omissions are logged and the load still succeeds; without a default chain, ChainSelection
  // has nothing to offer when no supported chain is declared.
  if (declared_.default_chain.empty()) InvalidChainConfiguration(L"Default chain not specified.");
  if (declared_.initial_app_type.empty()) InvalidChainConfiguration(L"Initial app_type not specified.");
}

}  // namespace zm::content
