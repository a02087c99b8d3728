#pragma once
// The content model: the game's parts, application types, targets and the
// chains of parts that lead an installation to a target; which chains this
// installation offers, which one is selected, and how far its update has
// come. It has no lock: callers hold the configuration's lock.

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Base/Text/String.h"

namespace zm {

class Content {
 public:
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
    const String& GetAppType() const { return app_type; }
    void SetAppType(const String& value) { app_type = value; }
    const String& GetInstallModeAppType() const { return install_mode_app_type; }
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

  // Takes a snapshot of the processing state and puts it back when it ends.
  class ProcessingStateGuard {
   public:
    explicit ProcessingStateGuard(Content& owner);
    ~ProcessingStateGuard();
    ProcessingStateGuard(const ProcessingStateGuard&) = delete;
    ProcessingStateGuard& operator=(const ProcessingStateGuard&) = delete;

   private:
    Content& owner_;
    ProcessingStatePtr snapshot_;
  };

  // One entry of the content list the page shows.
  struct ContentEntry {
    String key;  // a chain name, or "subchain_<chain>_<part>"
    String target;
    bool sys_check = false;
    bool selectable = false;
    bool ready = false;
  };

  // Reads the application-type file of the current folder (problems are
  // logged, not raised).
  Content();

  // Declarations.
  std::vector<Part> GetParts() const { return declared_.parts; }
  std::vector<Part> GetAvailableParts() const { return available_.parts; }
  Names GetAvailableChainNames() const { return available_.chain_names; }
  std::vector<Chain> GetAvailableChains() const;
  Chain GetAvailableChain(const String& name) const;
  bool IsChainAvailable(const String& name) const { return available_.chains.count(name) != 0; }
  String GetDefaultChainName() const { return declared_.default_chain; }
  String GetInitialAppType() const { return declared_.initial_app_type; }
  bool IsLangPart(const String& part) const { return declared_.lang_parts.count(part) != 0; }
  bool IsIntegritySupportedPart(const String& part) const;
  const ChainSet& GetAvailable() const { return available_; }

  // Application-type file values.
  String GetActiveType() const { return active_type_; }
  void SetActiveType(const String& value) { active_type_ = value; }
  String GetSwitchToType() const { return switch_to_type_; }
  void SetSwitchToType(const String& value) { switch_to_type_ = value; }
  bool IsWow64() const { return is_wow64_; }

  // The selected chain.
  String GetSelectedChainName() const { return GetTargetChain(true).name; }
  String GetPendingChainName() const { return pending_chain_; }
  Chain GetTargetChain(bool selectedOnly) const;
  int GetPartCount() const { return static_cast<int>(selected_parts_.size()); }
  Names GetPartNames() const { return selected_parts_; }
  String GetPartName(int index) const;
  int GetPartIndex(const String& part) const;
  PartInfo GetPartInfo(const String& part) const;
  PartInfo GetPartInfoByIndex(int index) const { return GetPartInfo(GetPartName(index)); }
  bool IsPartIntegrity(const String& part) const { return GetPartInfo(part).integrity; }
  String GetStatsPartName() const { return stats_part_; }
  String GetSystemPartName() const { return system_part_; }

  // Processing state.
  int GetCurrentPartIndex() const { return current_part_index_; }
  bool SetCurrentPartIndex(int index);
  bool SetCurrentPart(const String& part);
  String GetCurrentPartName() const { return GetPartName(current_part_index_); }
  bool IsPartCompleted(const String& part) const;
  void SetPartCompleted(const String& part, bool completed) { completed_parts_[part] = completed; }
  bool IsForceCompleted() const { return force_completed_; }
  void SetForceCompleted(bool value) { force_completed_ = value; }
  void ResetProcessingState();
  ProcessingStatePtr CreateProcessingState() const;
  void RestoreProcessingState(const ProcessingStatePtr& snapshot);

  // Progress questions.
  // The first part of the selected chain whose effective type is the value.
  String FindPartByAppType(const String& appType) const;
  bool IsChainCompleted() const;
  // Trusts the saved application type: marks the parts up to the one that
  // gives it completed. False (state reset) when no part gives it.
  bool RestoreProgressFromActiveType();

  // The application type to save and the file that records it.
  String GetLastAppTypePart() const;
  String GetAppTypeToSave() const;
  bool HasCompletedAppTypePart() const { return !GetLastAppTypePart().empty(); }
  // Writes app_type.xml of the working folder; throws on failure.
  void SaveAppTypeFile();
  // The same, every failure logged and thrown as "Save IPC config file".
  void SaveAppTypeFileOrThrow();
  // Writes the type the installed parts justify, when it or the target changed.
  void SyncAppTypeFile();

  // The content list for the page, as JSON; the caller holds the configuration's lock.
  String GetContentListJson() const;

  // Chain selection.
  void ApplySupportedChains(const NameSet& supported, const String& target);
  String FindAvailableChainByTarget(const String& target) const;
  void ApplyChain(const String& name);
  bool SetPreferredChain(const String& name, bool checkOnly, bool defer);

  // The chains description: a custom file, falling back to the built-in one.
  void LoadChainsConfig(const String& customPath);
  // Empty path: the built-in description. Throws on a broken description.
  void LoadChains(const String& path);

  // "app_type.xml" of the current folder; throws when it cannot be read.
  void ReadAppTypeFile();

  bool operator==(const Content& other) const;

 private:
  struct PartNotInSet;

  void MakeAvailable(const Chain& chain, NameSet& usedParts);
  void FindUniqueParts();

  ChainsConfig declared_;
  ChainSet available_;
  String active_type_;
  String switch_to_type_;
  String selected_chain_;
  String pending_chain_;
  PartInfos selected_part_infos_;
  Names selected_parts_;
  int current_part_index_ = -1;
  String stats_part_;
  String system_part_;
  bool is_wow64_ = false;
  bool force_completed_ = false;
  std::map<String, bool> completed_parts_;
};

}  // namespace zm
