#pragma once
// Which of the declared chains this installation offers, which one is
// selected (or waits to be), and the parts of the selected chain.

#include "Base/Text/String.h"
#include "Content/Model/ContentTypes.h"

namespace zm::content {

class ChainSelection {
 public:
  // Makes the supported chains available (the default chain when none is)
  // and selects the chain of the target, else of the switch-to type, else of
  // the active type, else the first available one. True when a chain was
  // selected.
  bool ApplySupported(const ChainsConfig& declared, const NameSet& supported, const String& target,
                      const String& switchToType, const String& activeType);
  String FindAvailableChainByTarget(const String& target) const;
  // Selects an available chain and forgets a pending one; false when the
  // chain is not available.
  bool ApplyChain(const String& name);
  // True when the chain could be, or was, made the preferred one; applied
  // tells whether it is selected now.
  bool SetPreferredChain(const String& name, bool checkOnly, bool defer, bool& applied);
  void SetPendingChain(const String& name) { pending_chain_ = name; }

  const ChainSet& GetAvailable() const { return available_; }
  bool IsChainAvailable(const String& name) const { return available_.chains.count(name) != 0; }
  Chain GetAvailableChain(const String& name) const;
  // Any available chain checks the part's integrity.
  bool IsIntegritySupportedPart(const String& part) const;

  const String& GetSelectedChain() const { return selected_chain_; }
  const String& GetPendingChain() const { return pending_chain_; }
  // The pending chain unless selectedOnly, else the selected one.
  Chain GetTargetChain(bool selectedOnly) const;
  const Names& GetPartNames() const { return selected_parts_; }
  int GetPartCount() const { return static_cast<int>(selected_parts_.size()); }
  String GetPartName(int index) const;
  int GetPartIndex(const String& part) const;
  PartInfo GetPartInfo(const String& part) const;
  const String& GetStatsPartName() const { return stats_part_; }
  const String& GetSystemPartName() const { return system_part_; }

  bool operator==(const ChainSelection& other) const;

 private:
  void MakeAvailable(const ChainsConfig& declared, const Chain& chain, NameSet& usedParts);
  void FindUniqueParts();

  ChainSet available_;
  String selected_chain_;
  String pending_chain_;
  PartInfos selected_part_infos_;
  Names selected_parts_;
  String stats_part_;
  String system_part_;
};

}  // namespace zm::content
