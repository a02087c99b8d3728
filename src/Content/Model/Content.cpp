#include "Content/Model/Content.h"

#include <tuple>

#include "Base/Log/Log.h"
#include "Platform/System/SystemProfile.h"

namespace zm {

using utils::LOG_ERROR;
using utils::LOG_WARNING;
using utils::WriteLog;

void Content::Part::CopyToPartInfo(PartInfo& info) const {
  info.name = name;
  info.stats = stats;
  info.integrity = integrity;
  info.has_lang = has_lang;
  info.system = system;
}

bool Content::Part::operator==(const Part& other) const {
  return std::tie(name, stats, integrity, has_lang, system) ==
         std::tie(other.name, other.stats, other.integrity, other.has_lang, other.system);
}

bool Content::PartInfo::operator==(const PartInfo& other) const {
  return std::tie(name, system, has_lang, stats, integrity, app_type, install_mode_app_type) ==
         std::tie(other.name, other.system, other.has_lang, other.stats, other.integrity, other.app_type,
                  other.install_mode_app_type);
}

void Content::Target::CopyToChain(Chain& chain) const {
  chain.target = name;
  chain.win64 = win64;
  chain.logo = logo;
}

bool Content::Chain::operator==(const Chain& other) const {
  return std::tie(name, target, win64, logo, parts) ==
         std::tie(other.name, other.target, other.win64, other.logo, other.parts);
}

bool Content::ChainsConfig::operator==(const ChainsConfig& other) const {
  return std::tie(parts, chain_names, chain_part_infos, chains, default_chain, initial_app_type, lang_parts) ==
         std::tie(other.parts, other.chain_names, other.chain_part_infos, other.chains, other.default_chain,
                  other.initial_app_type, other.lang_parts);
}

bool Content::ChainSet::operator==(const ChainSet& other) const {
  return std::tie(parts, chain_names, chains, chain_part_infos) ==
         std::tie(other.parts, other.chain_names, other.chains, other.chain_part_infos);
}

Content::Content() : is_wow64_(platform::IsOperatingSystem64Bit()) {
  try {
    ReadAppTypeFile();
  } catch (...) {
    WriteLog(LOG_WARNING, String::Format(L"Error during reading of \"%s\".", L"app_type.xml"));
  }
}

bool Content::operator==(const Content& other) const {
  return std::tie(declared_, available_, active_type_, switch_to_type_, selected_chain_, pending_chain_,
                  selected_part_infos_, selected_parts_, current_part_index_, stats_part_, system_part_, is_wow64_,
                  force_completed_, completed_parts_) ==
         std::tie(other.declared_, other.available_, other.active_type_, other.switch_to_type_, other.selected_chain_,
                  other.pending_chain_, other.selected_part_infos_, other.selected_parts_, other.current_part_index_,
                  other.stats_part_, other.system_part_, other.is_wow64_, other.force_completed_,
                  other.completed_parts_);
}

std::vector<Content::Chain> Content::GetAvailableChains() const {
  std::vector<Chain> chains;
  for (const auto& entry : available_.chains) chains.push_back(entry.second);
  return chains;
}

Content::Chain Content::GetAvailableChain(const String& name) const {
  const auto found = available_.chains.find(name);
  return found == available_.chains.end() ? Chain() : found->second;
}

bool Content::IsIntegritySupportedPart(const String& part) const {
  for (const auto& chain : available_.chain_part_infos) {
    const auto info = chain.second.find(part);
    if (info != chain.second.end() && info->second.integrity) return true;
  }
  return false;
}

String Content::GetPartName(int index) const {
  return index < 0 || index >= GetPartCount() ? String() : selected_parts_[static_cast<std::size_t>(index)];
}

int Content::GetPartIndex(const String& part) const {
  for (std::size_t i = 0; i < selected_parts_.size(); ++i) {
    if (selected_parts_[i] == part) return static_cast<int>(i);
  }
  return -1;
}

Content::PartInfo Content::GetPartInfo(const String& part) const {
  const auto found = selected_part_infos_.find(part);
  return found == selected_part_infos_.end() ? PartInfo() : found->second;
}

bool Content::SetCurrentPartIndex(int index) {
  const bool valid = index >= 0 && index < GetPartCount();
  current_part_index_ = valid ? index : -1;
  return valid;
}

bool Content::SetCurrentPart(const String& part) {
  const int index = GetPartIndex(part);
  return index >= 0 && SetCurrentPartIndex(index);
}

bool Content::IsPartCompleted(const String& part) const {
  const auto found = completed_parts_.find(part);
  return found != completed_parts_.end() && found->second;
}

void Content::FindUniqueParts() {
  stats_part_.clear();
  system_part_.clear();
  for (const String& part : selected_parts_) {
    const PartInfo info = GetPartInfo(part);
    if (info.system && system_part_.empty()) {
      system_part_ = part;
    } else if (info.stats && stats_part_.empty()) {
      stats_part_ = part;
    }
    if (!stats_part_.empty() && !system_part_.empty()) return;
  }
  WriteLog(LOG_ERROR,
           String::Format(L"Not all unique parts found - stats='%s'; system='%s'", stats_part_, system_part_));
}

}  // namespace zm
