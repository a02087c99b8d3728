#include "Base/Log/Log.h"
#include "Content/Model/Content.h"

namespace zm {

using utils::LOG_ERROR;
using utils::LOG_INFO;
using utils::LOG_WARNING;
using utils::WriteLog;

namespace {
constexpr const wchar_t* kAppTypeFile = L"app_type.xml";
}  // namespace

struct Content::PartNotInSet {
  const NameSet& used;
  bool operator()(const Part& part) const { return used.count(part.name) == 0; }
};

void Content::MakeAvailable(const Chain& chain, NameSet& usedParts) {
  usedParts.insert(chain.parts.begin(), chain.parts.end());
  available_.chains[chain.name] = chain;
  available_.chain_part_infos[chain.name] = declared_.chain_part_infos[chain.name];
}

void Content::ApplySupportedChains(const NameSet& supported, const String& target) {
  const bool initial = supported.empty() && available_.chains.empty();
  available_ = ChainSet();
  NameSet used;
  for (const auto& entry : declared_.chains) {
    if (supported.count(entry.first)) MakeAvailable(entry.second, used);
  }
  if (supported.size() > available_.chains.size()) {
    std::vector<String> unknown;
    for (const String& name : supported) {
      if (!available_.chains.count(name)) unknown.push_back(name);
    }
    WriteLog(LOG_WARNING,
             String::Format(L"Value(s) '%s' in tag /info/supported_chains unknown", utils::JoinTexts(unknown, L", ")));
  }
  if (available_.chains.empty() && !declared_.default_chain.empty()) {
    const auto found = declared_.chains.find(declared_.default_chain);
    if (found != declared_.chains.end()) MakeAvailable(found->second, used);
  }
  const PartNotInSet unused{used};
  for (const Part& part : declared_.parts) {
    if (!unused(part)) available_.parts.push_back(part);
  }
  for (const String& name : declared_.chain_names) {
    if (available_.chains.count(name)) available_.chain_names.push_back(name);
  }

  // The configured target, then the one the user asked for, then the type
  // the installation has, then the first available chain.
  String chain = FindAvailableChainByTarget(target);
  if (IsChainAvailable(chain)) {
    ApplyChain(chain);
  } else {
    if (!target.empty()) {
      WriteLog(LOG_WARNING,
               String::Format(L"Target value '%s' does not suit any supported chain, using %s", target, kAppTypeFile));
    }
    chain = FindAvailableChainByTarget(switch_to_type_);
    if (IsChainAvailable(chain)) {
      ApplyChain(chain);
    } else {
      if (!switch_to_type_.empty() && !initial) {
        WriteLog(LOG_WARNING, String::Format(L"Target value '%s' in tag switch_to_type of %s does not suit any "
                                             L"supported chain",
                                             switch_to_type_, kAppTypeFile));
      }
      chain = FindAvailableChainByTarget(active_type_);
      if (IsChainAvailable(chain)) {
        ApplyChain(chain);
      } else {
        if (!active_type_.empty() && !initial) {
          WriteLog(LOG_WARNING, String::Format(L"Target value '%s' in tag active_type of %s does not suit any "
                                               L"supported chain",
                                               active_type_, kAppTypeFile));
        }
        if (available_.chain_names.empty()) {
          WriteLog(LOG_ERROR,
                   L"Cannot use first available chain as selected - supported chains empty: missing default chains?");
        } else {
          ApplyChain(available_.chain_names.front());
        }
      }
    }
  }
  if (!initial) WriteLog(LOG_INFO, String::Format(L"Restored selected chain: %s", selected_chain_));
}

String Content::FindAvailableChainByTarget(const String& target) const {
  for (const auto& entry : available_.chains) {
    if (entry.second.target == target) return entry.first;
  }
  return String();
}

void Content::ApplyChain(const String& name) {
  const auto chain = available_.chains.find(name);
  if (chain == available_.chains.end()) return;
  selected_part_infos_ = available_.chain_part_infos[name];
  selected_parts_ = chain->second.parts;
  selected_chain_ = chain->second.name;
  pending_chain_.clear();
  FindUniqueParts();
  ResetProcessingState();
}

bool Content::SetPreferredChain(const String& name, bool checkOnly, bool defer) {
  if (checkOnly) {
    WriteLog(LOG_INFO, String::Format(L"Check possibility to set preferred chain: %s...", name));
  } else if (defer || name != pending_chain_) {
    WriteLog(LOG_INFO, String::Format(L"Setting preferred chain: %s...", name));
  }
  if (name == selected_chain_) return false;
  if (!IsChainAvailable(name)) {
    if (!name.empty()) {
      WriteLog(LOG_WARNING,
               String::Format(L"Input preferred chain name %s was not found in available chains - ignoring", name));
    }
    return false;
  }
  if (checkOnly) return true;
  if (defer) {
    pending_chain_ = name;
    return true;
  }
  ApplyChain(name);
  return true;
}

Content::Chain Content::GetTargetChain(bool selectedOnly) const {
  const String& name = !selectedOnly && !pending_chain_.empty() ? pending_chain_ : selected_chain_;
  return GetAvailableChain(name);
}

void Content::ResetProcessingState() {
  current_part_index_ = 0;
  force_completed_ = false;
  completed_parts_.clear();
}

Content::ProcessingStatePtr Content::CreateProcessingState() const {
  auto state = std::make_shared<ProcessingState>();
  state->current_part_index = current_part_index_;
  state->force_completed = force_completed_;
  state->selected_chain = selected_chain_;
  state->pending_chain = pending_chain_;
  state->completed_parts = completed_parts_;
  return state;
}

void Content::RestoreProcessingState(const ProcessingStatePtr& snapshot) {
  if (!snapshot) return;
  if (selected_chain_ != snapshot->selected_chain) ApplyChain(snapshot->selected_chain);
  pending_chain_ = snapshot->pending_chain;
  current_part_index_ = snapshot->current_part_index;
  completed_parts_ = snapshot->completed_parts;
  force_completed_ = snapshot->force_completed;
}

Content::ProcessingStateGuard::ProcessingStateGuard(Content& owner)
    : owner_(owner), snapshot_(owner.CreateProcessingState()) {}

Content::ProcessingStateGuard::~ProcessingStateGuard() { owner_.RestoreProcessingState(snapshot_); }

}  // namespace zm
