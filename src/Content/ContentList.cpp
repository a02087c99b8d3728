/*
 * Builds the JSON from which the page shows the content list. Content::GetContentListJson fills
 * one property tree: the active and requested types first, then the logo texts, then a row for
 * each entry of BuildContentTypeEntries. The helper functions take the content from
 * LauncherInfoSingle and change nothing. Texts are found in two steps: a key is built from an
 * entry's key and target, then looked up in the configured language.
 */
#include "Content/ContentList.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

#include "Content/Config/LauncherInfo.h"
#include "Content/Config/ContentQueries.h"
#include "Content/ContentTexts.h"
#include "Content/Config/IntegrityOptions.h"

namespace zm {

namespace pt = boost::property_tree;

namespace utils {

std::vector<Content::ContentEntry> BuildContentTypeEntries(const Content::ChainSet& chains) {
  auto config = LauncherInfoSingle::Instance();
  const Content& content = config->GetContent();
  const bool completed = content.IsChainCompleted();
  std::vector<Content::ContentEntry> entries;
  for (const String& name : chains.chain_names) {
    // The rows follow chain_names, so that list decides the order on the page; a name without a
    // chain is passed over.
    const auto chain = chains.chains.find(name);
    if (chain == chains.chains.end()) continue;
    // A chain counts as ready when it is the selected one and is complete, so at most the selected
    // chain's name gets true here.
    entries.push_back({name, chain->second.target, chain->second.win64, true,
                       completed && name == content.GetSelectedChainName()});
  }
  if (completed) return entries;
  // One row fewer than CountAppTypeParts returns: a count of 3 allows two intermediate rows, a
  // count of 1 or 0 none.
  int remaining = CountAppTypeParts() - 1;
  if (remaining <= 0) return entries;
  // The selected chain, even while another one is pending, because readiness is measured on the
  // selected parts.
  const Content::Chain selected = content.GetTargetChain(true);
  for (const String& part : selected.parts) {
    const Content::PartInfo info = content.GetPartInfo(part);
    if (!info.HasAppType()) continue;
    // The key joins chain and part, which keeps these rows apart from the chain rows above; the
    // false marks them as not selectable.
    entries.push_back({MakeSubchainKey(selected.name, part), info.GetEffectiveAppType(), selected.win64, false,
                       IsPartReady(part)});
    // Counted down after a row was added, so parts without an application type do not use up the
    // allowance.
    if (--remaining < 1) break;
  }
  return entries;
}

String GetContentListActiveType() {
  auto config = LauncherInfoSingle::Instance();
  const Content& content = config->GetContent();
  if (content.IsChainCompleted()) return content.GetSelectedChainName();
  // Empty until the first part with an application type is done; the page then gets an empty
  // active_type.
  const String part = content.GetLastAppTypePart();
  return part.empty() ? String() : MakeSubchainKey(content.GetSelectedChainName(), part);
}

String GetContentListSwitchToType() {
  auto config = LauncherInfoSingle::Instance();
  return config->GetContent().IsChainCompleted() ? String() : config->GetContent().GetSelectedChainName();
}

}  // namespace utils

String Content::GetContentListJson() const {
  const Content& model = *this;
  // An empty key means that no text was found for the names; it becomes an empty string without a
  // lookup.
  auto text = [](const String& key) { return key.empty() ? String() : String(utils::GetConfiguredText(key)); };
  // The JSON writer of property_tree puts values in quotes, so the page receives the text "true"
  // or "false" and no JSON boolean.
  auto flag = [](bool value) { return String(value ? L"true" : L"false"); };
  pt::wptree document;
  pt::wptree& list = document.add_child(L"content", pt::wptree());
  list.put(L"active_type", utils::GetContentListActiveType());
  list.put(L"switch_to_type", utils::GetContentListSwitchToType());
  list.put(L"is_wow64", flag(model.IsWow64()));
  list.put(L"force_completed", flag(model.IsForceCompleted()));

  const Content::Chain selected = model.GetTargetChain(true);
  // The object and its four fields are written even without a logo, then with empty values, so the
  // page can read them unconditionally.
  pt::wptree& logo = list.add_child(L"logo_overlay", pt::wptree());
  logo.put(L"key", selected.logo ? selected.target : String());
  logo.put(L"text", selected.logo ? text(utils::GetContentTargetShortNameKey(selected.name, selected.target)) : String());
  logo.put(L"tooltip_title",
           selected.logo ? text(utils::GetContentTargetLogoTooltipTitleKey(selected.name, selected.target)) : String());
  logo.put(L"tooltip_paragraph",
           selected.logo ? text(utils::GetContentTargetLogoTooltipParagraphKey(selected.name, selected.target))
                         : String());

  // Without entries this node has no children, and write_json then writes it as an empty string
  // instead of an object.
  pt::wptree& types = list.add_child(L"content_type", pt::wptree());
  for (const Content::ContentEntry& entry : utils::BuildContentTypeEntries(model.GetAvailable())) {
    const String& k = entry.key;
    const String& t = entry.target;
    pt::wptree item;
    item.put(L"sys_check", flag(entry.sys_check));
    item.put(L"selectable", flag(entry.selectable));
    item.put(L"ready", flag(entry.ready));
    item.put(L"name", text(utils::GetContentTargetShortNameKey(k, t)));
    item.put(L"description", text(utils::GetContentDescriptionKey(k, t)));
    item.put(L"extended_description", text(utils::GetContentExtendedDescriptionKey(k, t)));
    item.put(L"description_not_supported_system", text(utils::GetContentDescriptionNotSupportedSystemKey(k, t)));
    item.put(L"part_complete_button_tooltip", text(utils::GetContentReadyButtonTooltipKey(k, t)));
    item.put(L"part_complete_button_tooltip_title", text(utils::GetContentReadyButtonTooltipTitleKey(k, t)));
    item.put(L"part_complete_install_next_button_tooltip",
             text(utils::GetContentReadyInstallingNextButtonTooltipKey(k, t)));
    item.put(L"part_complete_install_next_button_force_tooltip",
             text(utils::GetContentReadyInstallingNextButtonForceTooltipKey(k, t)));
    item.put(L"play_dialog_title", text(utils::GetContentReadyInstallingNextPlayDialogTitleKey(k, t)));
    item.put(L"play_dialog_text", text(utils::GetContentReadyInstallingNextPlayDialogTextKey(k, t)));
    // Entry keys are names, not paths: a "." must not nest them.
    types.push_back(std::make_pair(k, item));
  }
  std::wostringstream json;
  // The false turns off pretty printing, so the JSON comes without indentation or line breaks
  // between its fields.
  pt::write_json(json, document, false);
  return String(json.str());
}

}  // namespace zm
