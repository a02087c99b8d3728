/*
 * Implements the copying and comparing of the content model's plain values. A part or target
 * declaration is copied into the form a chain uses, and the comparisons build on each other, from
 * single parts up to whole chain sets.
 */
#include "Content/Model/ContentTypes.h"

#include <tuple>

namespace zm::content {

// Leaves app_type and install_mode_app_type untouched, as a declaration has neither; they are
// filled through AppType.
void Part::CopyToPartInfo(PartInfo& info) const {
  info.name = name;
  info.stats = stats;
  info.integrity = integrity;
  info.has_lang = has_lang;
  info.system = system;
}

bool Part::operator==(const Part& other) const {
  return std::tie(name, stats, integrity, has_lang, system) ==
         std::tie(other.name, other.stats, other.integrity, other.has_lang, other.system);
}

bool PartInfo::operator==(const PartInfo& other) const {
  return std::tie(name, system, has_lang, stats, integrity, app_type, install_mode_app_type) ==
         std::tie(other.name, other.system, other.has_lang, other.stats, other.integrity, other.app_type,
                  other.install_mode_app_type);
}

// The target's name goes into chain.target; the chain's own name and its parts are kept.
void Target::CopyToChain(Chain& chain) const {
  chain.target = name;
  chain.win64 = win64;
  chain.logo = logo;
}

bool Chain::operator==(const Chain& other) const {
  return std::tie(name, target, win64, logo, parts) ==
         std::tie(other.name, other.target, other.win64, other.logo, other.parts);
}

// The vectors compare in order, so the same parts declared in another sequence make two
// descriptions unequal.
bool ChainsConfig::operator==(const ChainsConfig& other) const {
  return std::tie(parts, chain_names, chain_part_infos, chains, default_chain, initial_app_type, lang_parts) ==
         std::tie(other.parts, other.chain_names, other.chain_part_infos, other.chains, other.default_chain,
                  other.initial_app_type, other.lang_parts);
}

bool ChainSet::operator==(const ChainSet& other) const {
  return std::tie(parts, chain_names, chains, chain_part_infos) ==
         std::tie(other.parts, other.chain_names, other.chains, other.chain_part_infos);
}

}  // namespace zm::content
