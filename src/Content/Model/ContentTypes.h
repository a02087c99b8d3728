#pragma once
// The values the content model is made of: part declarations, the parts as
// a chain uses them, application types, targets and chains, what a chains
// description declares, the chains this installation offers, a snapshot of
// the processing state and one entry of the page's content list.

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Base/Text/String.h"

namespace zm::content {

using Names = std::vector<String>;
using NameSet = std::set<String>;

struct PartInfo;

// One part declaration.
struct Part {
  String name;
  bool stats = false;
  bool integrity = false;
  bool has_lang = false;
  bool system = false;

  void CopyToPartInfo(PartInfo& info) const;
  bool operator==(const Part& other) const;
};

// A part as one chain uses it.
struct PartInfo {
  String name;
  bool system = false;
  bool has_lang = false;
  bool stats = false;
  bool integrity = false;
  String app_type;               // reached once the part is complete; empty = none
  String install_mode_app_type;  // the same in install mode

  const String& GetName() const { return name; }
  void SetName(const String& value) { name = value; }
  bool GetSystem() const { return system; }
  void SetSystem(bool value) { system = value; }
  bool GetHasLang() const { return has_lang; }
  void SetHasLang(bool value) { has_lang = value; }
  bool GetStats() const { return stats; }
  void SetStats(bool value) { stats = value; }
  bool GetIntegrity() const { return integrity; }
  void SetIntegrity(bool value) { integrity = value; }
  void SetAppType(const String& value) { app_type = value; }
  void SetInstallModeAppType(const String& value) { install_mode_app_type = value; }

  // install_mode_app_type in install mode, else app_type (the configuration decides).
  String GetEffectiveAppType() const;
  // An effective type of its own: not empty and not the initial type.
  bool HasAppType() const;

  bool operator==(const PartInfo& other) const;
};

struct AppType {
  String name;

  void CopyToAppType(PartInfo& info) const { info.app_type = name; }
  void CopyToInstallModeAppType(PartInfo& info) const { info.install_mode_app_type = name; }
};

struct Chain;

struct Target {
  String name;
  bool win64 = false;
  bool logo = false;

  void CopyToChain(Chain& chain) const;
};

struct Chain {
  String name;
  String target;
  bool win64 = false;
  bool logo = false;
  Names parts;

  const String& GetName() const { return name; }
  void SetName(const String& value) { name = value; }
  const String& GetTarget() const { return target; }
  void SetTarget(const String& value) { target = value; }
  bool GetWin64() const { return win64; }
  void SetWin64(bool value) { win64 = value; }
  bool GetLogo() const { return logo; }
  void SetLogo(bool value) { logo = value; }
  void AddPart(const String& part) { parts.push_back(part); }
  Names GetParts() const { return parts; }

  bool operator==(const Chain& other) const;
};

using PartInfos = std::map<String, PartInfo>;

// Everything the chains description declares.
struct ChainsConfig {
  std::vector<Part> parts;
  Names chain_names;
  std::map<String, PartInfos> chain_part_infos;
  std::map<String, Chain> chains;
  String default_chain;
  String initial_app_type;
  NameSet lang_parts;

  bool operator==(const ChainsConfig& other) const;
};

// The chains available on this installation.
struct ChainSet {
  std::vector<Part> parts;
  Names chain_names;
  std::map<String, Chain> chains;
  std::map<String, PartInfos> chain_part_infos;

  bool operator==(const ChainSet& other) const;
};

struct ProcessingState {
  int current_part_index = -1;
  std::map<String, bool> completed_parts;
  bool force_completed = false;
  String selected_chain;
  String pending_chain;
};
using ProcessingStatePtr = std::shared_ptr<const ProcessingState>;

// One entry of the content list the page shows.
struct ContentEntry {
  String key;  // a chain name, or "subchain_<chain>_<part>"
  String target;
  bool sys_check = false;
  bool selectable = false;
  bool ready = false;
};

}  // namespace zm::content
