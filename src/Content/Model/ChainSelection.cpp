/*
 * Keeps the chains on offer and the state of the selected one. ApplySupported rebuilds the
 * available set from the declarations and then looks for a chain to select; ApplyChain copies that
 * chain's parts and part infos into the selected members, from which the part queries answer.
 * SetPreferredChain changes the selection at once or leaves a pending name, which GetTargetChain
 * prefers until a chain is applied. Unknown names give default values instead of exceptions.
 */
#include "Content/Model/ChainSelection.h"

#include <tuple>

#include "Base/Log/Log.h"

namespace zm::content {

using utils::LOG_ERROR;
using utils::LOG_INFO;
using utils::LOG_WARNING;
using utils::WriteLog;

namespace {
constexpr const wchar_t* kAppTypeFile = L"app_type.xml";
}  // namespace

// Copies the chain with its part infos, so the available set does not depend on the declarations
// later. usedParts collects the part names over several calls.
void ChainSelection::MakeAvailable(const ChainsConfig& declared, const Chain& chain, NameSet& usedParts) {
  usedParts.insert(chain.parts.begin(), chain.parts.end());
  available_.chains[chain.name] = chain;
  const auto infos = declared.chain_part_infos.find(chain.name);
  available_.chain_part_infos[chain.name] = infos == declared.chain_part_infos.end() ? PartInfos() : infos->second;
}

bool ChainSelection::ApplySupported(const ChainsConfig& declared, const NameSet& supported, const String& target,
                                    const String& switchToType, const String& activeType) {
  // Must be worked out before available_ is emptied below. It marks a call with nothing supported
  // and nothing available yet, and silences the warnings about the file's types and the closing
  // log line.
  const bool initial = supported.empty() && available_.chains.empty();
  available_ = ChainSet();
  NameSet used;
  for (const auto& entry : declared.chains) {
    if (supported.count(entry.first)) MakeAvailable(declared, entry.second, used);
  }
  // Works because the default chain is not added yet. With a, b and x supported and a and b
  // declared, 3 is more than 2 and x is reported; a default chain added earlier could hide the
  // gap.
  if (supported.size() > available_.chains.size()) {
    std::vector<String> unknown;
    for (const String& name : supported) {
      if (!available_.chains.count(name)) unknown.push_back(name);
    }
    WriteLog(LOG_WARNING,
             String::Format(L"Value(s) '%s' in tag /info/supported_chains unknown", utils::JoinTexts(unknown, L", ")));
  }
  // The default chain steps in when no supported name is declared; it does not join supported
  // chains that were found.
  if (available_.chains.empty() && !declared.default_chain.empty()) {
    const auto found = declared.chains.find(declared.default_chain);
    if (found != declared.chains.end()) MakeAvailable(declared, found->second, used);
  }
  // Goes through the declarations and not the chains, so the parts keep their declared order and a
  // part shared by two chains is not added twice.
  for (const Part& part : declared.parts) {
    if (used.count(part.name) != 0) available_.parts.push_back(part);
  }
  // Keeps the declared order, which decides the first available chain used as the last resort
  // below.
  for (const String& name : declared.chain_names) {
    if (available_.chains.count(name)) available_.chain_names.push_back(name);
  }

  // The configured target, then the one the user asked for, then the type
  // the installation has, then the first available chain.
  bool applied = false;
  // The search returns an empty name when no target fits, and the availability check then leads on
  // to the next source.
  String chain = FindAvailableChainByTarget(target);
  if (IsChainAvailable(chain)) {
    applied = ApplyChain(chain);
  } else {
    if (!target.empty()) {
      WriteLog(LOG_WARNING,
               String::Format(L"Target value '%s' does not suit any supported chain, using %s", target, kAppTypeFile));
    }
    chain = FindAvailableChainByTarget(switchToType);
    if (IsChainAvailable(chain)) {
      applied = ApplyChain(chain);
    } else {
      if (!switchToType.empty() && !initial) {
        WriteLog(LOG_WARNING, String::Format(L"Target value '%s' in tag switch_to_type of %s does not suit any "
                                             L"supported chain",
                                             switchToType, kAppTypeFile));
      }
      chain = FindAvailableChainByTarget(activeType);
      if (IsChainAvailable(chain)) {
        applied = ApplyChain(chain);
      } else {
        if (!activeType.empty() && !initial) {
          WriteLog(LOG_WARNING, String::Format(L"Target value '%s' in tag active_type of %s does not suit any "
                                               L"supported chain",
                                               activeType, kAppTypeFile));
        }
        if (available_.chain_names.empty()) {
          // Nothing is selected in this case: the earlier selection and its parts stay as they
          // were, and the method returns false.
          WriteLog(LOG_ERROR,
                   L"Cannot use first available chain as selected - supported chains empty: missing default chains?");
        } else {
          applied = ApplyChain(available_.chain_names.front());
        }
      }
    }
  }
  if (!initial) WriteLog(LOG_INFO, String::Format(L"Restored selected chain: %s", selected_chain_));
  return applied;
}

String ChainSelection::FindAvailableChainByTarget(const String& target) const {
  // If several chains have this target, the first one in the container's order is returned, not
  // the first declared.
  for (const auto& entry : available_.chains) {
    if (entry.second.target == target) return entry.first;
  }
  return String();
}

// Changes nothing when the chain is unavailable. Otherwise the selected members are replaced
// together, since part queries combine the names with the infos.
bool ChainSelection::ApplyChain(const String& name) {
  const auto chain = available_.chains.find(name);
  if (chain == available_.chains.end()) return false;
  selected_part_infos_ = available_.chain_part_infos[name];
  selected_parts_ = chain->second.parts;
  selected_chain_ = chain->second.name;
  pending_chain_.clear();
  // Reads the new parts and infos, so it must follow both assignments.
  FindUniqueParts();
  return true;
}

// The return value and applied answer different questions: a check or a deferred change returns
// true with applied false, and an immediate change sets both.
bool ChainSelection::SetPreferredChain(const String& name, bool checkOnly, bool defer, bool& applied) {
  applied = false;
  if (checkOnly) {
    // A pending chain that is now being applied is not logged again, because its name was logged
    // when it was deferred.
    WriteLog(LOG_INFO, String::Format(L"Check possibility to set preferred chain: %s...", name));
  } else if (defer || name != pending_chain_) {
    WriteLog(LOG_INFO, String::Format(L"Setting preferred chain: %s...", name));
  }
  // Choosing the selected chain again returns false and leaves a pending chain in place.
  if (name == selected_chain_) return false;
  if (!IsChainAvailable(name)) {
    // An empty name is refused without a warning, as no preference was given.
    if (!name.empty()) {
      WriteLog(LOG_WARNING,
               String::Format(L"Input preferred chain name %s was not found in available chains - ignoring", name));
    }
    return false;
  }
  if (checkOnly) return true;
  if (defer) {
    // The selected parts stay in use; GetTargetChain(false) already returns the new chain.
    pending_chain_ = name;
    return true;
  }
  applied = ApplyChain(name);
  return true;
}

Chain ChainSelection::GetAvailableChain(const String& name) const {
  const auto found = available_.chains.find(name);
  return found == available_.chains.end() ? Chain() : found->second;
}

bool ChainSelection::IsIntegritySupportedPart(const String& part) const {
  // Looks through the available chains, not just the selected one, because the same part can have
  // different flags in different chains.
  for (const auto& chain : available_.chain_part_infos) {
    const auto info = chain.second.find(part);
    if (info != chain.second.end() && info->second.integrity) return true;
  }
  return false;
}

Chain ChainSelection::GetTargetChain(bool selectedOnly) const {
  // A pending name set through SetPendingChain is not checked there; if it is unavailable, the
  // result is a default Chain.
  const String& name = !selectedOnly && !pending_chain_.empty() ? pending_chain_ : selected_chain_;
  return GetAvailableChain(name);
}

String ChainSelection::GetPartName(int index) const {
  // The range check comes before the cast, which would turn a negative index into a huge one.
  return index < 0 || index >= GetPartCount() ? String() : selected_parts_[static_cast<std::size_t>(index)];
}

int ChainSelection::GetPartIndex(const String& part) const {
  for (std::size_t i = 0; i < selected_parts_.size(); ++i) {
    if (selected_parts_[i] == part) return static_cast<int>(i);
  }
  return -1;
}

PartInfo ChainSelection::GetPartInfo(const String& part) const {
  const auto found = selected_part_infos_.find(part);
  return found == selected_part_infos_.end() ? PartInfo() : found->second;
}

void ChainSelection::FindUniqueParts() {
  stats_part_.clear();
  system_part_.clear();
  for (const String& part : selected_parts_) {
    const PartInfo info = GetPartInfo(part);
    // The first match counts for each role. A part with both flags takes the system role while
    // that is free: if p1 has both and p2 has stats, the result is system p1 and stats p2.
    if (info.system && system_part_.empty()) {
      system_part_ = part;
    } else if (info.stats && stats_part_.empty()) {
      stats_part_ = part;
    }
    // Leaving here means that the error below is logged just when a role stayed empty.
    if (!stats_part_.empty() && !system_part_.empty()) return;
  }
  WriteLog(LOG_ERROR,
           String::Format(L"Not all unique parts found - stats='%s'; system='%s'", stats_part_, system_part_));
}

bool ChainSelection::operator==(const ChainSelection& other) const {
  // Compares through references, without copies. A new member must be added on both sides in the
  // same position.
  return std::tie(available_, selected_chain_, pending_chain_, selected_part_infos_, selected_parts_, stats_part_,
                  system_part_) == std::tie(other.available_, other.selected_chain_, other.pending_chain_,
                                            other.selected_part_infos_, other.selected_parts_, other.stats_part_,
                                            other.system_part_);
}

}  // namespace zm::content
