#pragma once
// The content model: the game's parts, application types, targets and the
// chains of parts that lead an installation to a target; which chains this
// installation offers, which one is selected, and how far its update has
// come. It forwards to one collaborator per concern (the chains
// description, the chain selection, the part progress, app_type.xml and the
// application-type rules). It has no lock: callers hold the configuration's
// lock.

#include <memory>
#include <vector>

#include "Base/Text/String.h"
#include "Content/Model/AppTypeFile.h"
#include "Content/Model/AppTypeProgress.h"
#include "Content/Model/ChainSelection.h"
#include "Content/Model/ChainsDescription.h"
#include "Content/Model/ContentEnvironment.h"
#include "Content/Model/ContentTypes.h"
#include "Content/Model/PartProgress.h"

namespace zm {

class Content {
 public:
  using Names = content::Names;
  using NameSet = content::NameSet;
  using Part = content::Part;
  using PartInfo = content::PartInfo;
  using AppType = content::AppType;
  using Target = content::Target;
  using Chain = content::Chain;
  using PartInfos = content::PartInfos;
  using ChainsConfig = content::ChainsConfig;
  using ChainSet = content::ChainSet;
  using ProcessingState = content::ProcessingState;
  using ProcessingStatePtr = content::ProcessingStatePtr;
  using ContentEntry = content::ContentEntry;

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

  // Reads the application-type file of the current folder (problems are
  // logged, not raised). The environment answers for integrity checks and
  // installed versions; without one there are neither.
  explicit Content(std::shared_ptr<const content::ContentEnvironment> environment = nullptr);

  // Declarations.
  std::vector<Part> GetParts() const { return Declared().parts; }
  std::vector<Part> GetAvailableParts() const { return selection_.GetAvailable().parts; }
  Names GetAvailableChainNames() const { return selection_.GetAvailable().chain_names; }
  std::vector<Chain> GetAvailableChains() const;
  Chain GetAvailableChain(const String& name) const { return selection_.GetAvailableChain(name); }
  bool IsChainAvailable(const String& name) const { return selection_.IsChainAvailable(name); }
  String GetDefaultChainName() const { return Declared().default_chain; }
  String GetInitialAppType() const { return Declared().initial_app_type; }
  bool IsLangPart(const String& part) const { return Declared().lang_parts.count(part) != 0; }
  bool IsIntegritySupportedPart(const String& part) const { return selection_.IsIntegritySupportedPart(part); }
  const ChainSet& GetAvailable() const { return selection_.GetAvailable(); }

  // Application-type file values.
  String GetActiveType() const { return app_type_file_.GetActiveType(); }
  void SetActiveType(const String& value) { app_type_file_.SetActiveType(value); }
  String GetSwitchToType() const { return app_type_file_.GetSwitchToType(); }
  void SetSwitchToType(const String& value) { app_type_file_.SetSwitchToType(value); }
  bool IsWow64() const { return is_wow64_; }

  // The selected chain.
  String GetSelectedChainName() const { return GetTargetChain(true).name; }
  String GetPendingChainName() const { return selection_.GetPendingChain(); }
  Chain GetTargetChain(bool selectedOnly) const { return selection_.GetTargetChain(selectedOnly); }
  int GetPartCount() const { return selection_.GetPartCount(); }
  Names GetPartNames() const { return selection_.GetPartNames(); }
  String GetPartName(int index) const { return selection_.GetPartName(index); }
  int GetPartIndex(const String& part) const { return selection_.GetPartIndex(part); }
  PartInfo GetPartInfo(const String& part) const { return selection_.GetPartInfo(part); }
  PartInfo GetPartInfoByIndex(int index) const { return GetPartInfo(GetPartName(index)); }
  bool IsPartIntegrity(const String& part) const { return GetPartInfo(part).integrity; }
  String GetStatsPartName() const { return selection_.GetStatsPartName(); }
  String GetSystemPartName() const { return selection_.GetSystemPartName(); }

  // Processing state.
  int GetCurrentPartIndex() const { return progress_.GetCurrentPartIndex(); }
  bool SetCurrentPartIndex(int index);
  bool SetCurrentPart(const String& part);
  String GetCurrentPartName() const { return GetPartName(GetCurrentPartIndex()); }
  bool IsPartCompleted(const String& part) const { return progress_.IsPartCompleted(part); }
  void SetPartCompleted(const String& part, bool completed) { progress_.SetPartCompleted(part, completed); }
  bool IsForceCompleted() const { return progress_.IsForceCompleted(); }
  void SetForceCompleted(bool value) { progress_.SetForceCompleted(value); }
  void ResetProcessingState() { progress_.Reset(); }
  ProcessingStatePtr CreateProcessingState() const;
  void RestoreProcessingState(const ProcessingStatePtr& snapshot);

  // Progress questions.
  // The first part of the selected chain whose effective type is the value.
  String FindPartByAppType(const String& appType) const { return Rules().FindPartByAppType(appType); }
  // In the selected chain, and this part and all before it completed
  // without a waiting integrity check.
  bool IsPartReady(const String& part) const { return Rules().IsPartReady(part); }
  bool IsChainCompleted() const { return Rules().IsChainCompleted(); }
  // Trusts the saved application type: marks the parts up to the one that
  // gives it completed. False (state reset) when no part gives it.
  bool RestoreProgressFromActiveType();

  // The application type to save and the file that records it.
  String GetLastAppTypePart() const { return Rules().GetLastAppTypePart(); }
  String GetAppTypeToSave() const { return Rules().GetAppTypeToSave(GetInitialAppType()); }
  bool HasCompletedAppTypePart() const { return !GetLastAppTypePart().empty(); }
  // Writes app_type.xml of the working folder; throws on failure.
  void SaveAppTypeFile();
  // The same, every failure logged and thrown as "Save IPC config file".
  void SaveAppTypeFileOrThrow();
  // Writes the type the installed parts justify, when it or the target changed.
  void SyncAppTypeFile();

  // Chain selection.
  void ApplySupportedChains(const NameSet& supported, const String& target);
  String FindAvailableChainByTarget(const String& target) const {
    return selection_.FindAvailableChainByTarget(target);
  }
  void ApplyChain(const String& name);
  bool SetPreferredChain(const String& name, bool checkOnly, bool defer);

  // The chains description: a custom file, falling back to the built-in one.
  void LoadChainsConfig(const String& customPath) { declared_.LoadWithFallback(customPath); }
  // Empty path: the built-in description. Throws on a broken description.
  void LoadChains(const String& path) { declared_.Load(path); }

  // "app_type.xml" of the installation folder the environment names (of the
  // current folder without one); throws when it cannot be read.
  void ReadAppTypeFile();

  // The content list for the page, as JSON (built in Content/ContentList.cpp
  // from the configuration's texts); the caller holds the configuration's lock.
  String GetContentListJson() const;

  bool operator==(const Content& other) const;

 private:
  const ChainsConfig& Declared() const { return declared_.Declared(); }
  content::AppTypeProgress Rules() const { return content::AppTypeProgress(selection_, progress_, environment_.get()); }

  std::shared_ptr<const content::ContentEnvironment> environment_;
  content::ChainsDescription declared_;
  content::ChainSelection selection_;
  content::PartProgress progress_;
  content::AppTypeFile app_type_file_;
  bool is_wow64_ = false;
};

}  // namespace zm
