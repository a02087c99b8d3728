/*
 * Answers questions on parts and chains by reading the content model and the settings behind the
 * process-wide LauncherInfoSingle, keeping no state of its own. The integrity queries build on one
 * another: a requested check includes a started one, and both first require that the part supports
 * integrity. The two option validators share one routine and differ in the parser and the message
 * they pass to it. Two methods of content::PartInfo are defined here too, because their answers
 * depend on the settings and not only on the part.
 */
#include "Content/Config/ContentQueries.h"

#include <algorithm>

#include "Content/Config/LauncherInfo.h"
#include "Base/Files/LauncherPaths.h"
#include "Content/Model/Content.h"
#include "Content/Config/IntegrityOptions.h"

namespace zm {
namespace {

using utils::LauncherInfoSingle;

// Returns a copy, so callers can read its fields after the configuration pointer taken here is
// gone.
Content::PartInfo SelectedPartInfo(const String& part) {
  return LauncherInfoSingle::Instance()->GetContent().GetPartInfo(part);
}

bool OptionsHold(const String& name) {
  return LauncherInfoSingle::Instance()->settings.GetOptions().Contains(name);
}

// The validators differ only in how they recognise an option.
using OptionParser = bool (*)(const String&, std::vector<String>&);

// Checks run from the general to the particular: the form of the option, then a declared part,
// then, with checkAvailable, an available part that supports integrity. The first failure sets the
// error and ends the check; on success the error stays empty.
bool ValidateOption(const String& option, String& error, bool checkAvailable, OptionParser parse,
                    const wchar_t* notAnOption) {
  error.clear();
  std::vector<String> pieces;
  if (!parse(option, pieces)) {
    error = String::Format(notAnOption, option);
    return false;
  }
  // Both parsers accept only names with at least two pieces, so this index is valid once parse
  // succeeded. For "integrity_hd1" the pieces are "integrity" and "hd1", and the part is "hd1".
  const String& part = pieces[1];
  // Held in a local until the function returns, because content below is a reference into the
  // configuration.
  auto config = LauncherInfoSingle::Instance();
  const Content& content = config->GetContent();
  auto named = [&part](const std::vector<Content::Part>& parts) {
    for (const auto& candidate : parts) {
      if (candidate.name == part) return true;
    }
    return false;
  };
  if (!named(content.GetParts())) {
    error = String::Format(L"'%s' is not declarated as a part name", part);
    return false;
  }
  if (checkAvailable) {
    if (!named(content.GetAvailableParts())) {
      error = String::Format(L"'%s' is not found in available chains", part);
      return false;
    }
    if (!content.IsIntegritySupportedPart(part)) {
      error = String::Format(L"'%s' is not an integrity supported part name", part);
      return false;
    }
  }
  return true;
}

}  // namespace

// A part carries two application types, and install mode decides which one counts, so the same
// part may answer differently when that setting changes.
String content::PartInfo::GetEffectiveAppType() const {
  return utils::LauncherInfoSingle::Instance()->settings.IsInstallModeEnabled() ? install_mode_app_type : app_type;
}

// A part whose effective type equals the initial one counts as having none, just like a part with
// an empty type.
bool content::PartInfo::HasAppType() const {
  const String type = GetEffectiveAppType();
  return !type.empty() && type != utils::LauncherInfoSingle::Instance()->GetContent().GetInitialAppType();
}

namespace utils {

String GetCurrentPartName() { return LauncherInfoSingle::Instance()->GetContent().GetCurrentPartName(); }

bool IsChainPart(const String& part) {
  const Content::Names parts = LauncherInfoSingle::Instance()->GetContent().GetPartNames();
  return std::find(parts.begin(), parts.end(), part) != parts.end();
}

bool IsSystemPart(const String& part) { return SelectedPartInfo(part).system; }

bool PartHasLang(const String& part) { return SelectedPartInfo(part).has_lang; }

bool IsStatsPart(const String& part) {
  return part == LauncherInfoSingle::Instance()->GetContent().GetStatsPartName();
}

bool PartSupportsIntegrity(const String& part) {
  return LauncherInfoSingle::Instance()->GetContent().IsPartIntegrity(part);
}

// The option alone is not enough: a started mark for a part that does not support integrity is
// ignored.
bool IsIntegrityStartedForPart(const String& part) {
  return PartSupportsIntegrity(part) && OptionsHold(MakeIntegrityStartedOption(part));
}

bool IsIntegrityRequestedForPart(const String& part) {
  return PartSupportsIntegrity(part) && (OptionsHold(MakeIntegrityOption(part)) || IsIntegrityStartedForPart(part));
}

bool IsPartReady(const String& part) { return LauncherInfoSingle::Instance()->GetContent().IsPartReady(part); }

// The language suffix keeps the data of different languages apart. With the work path "D:/w" and
// the language "en", part "sd1" gives "D:/w/sd1_en/" if it has a language and "D:/w/sd1/" if not.
String GetPartWorkFolder(const String& part) {
  const String suffix =
      PartHasLang(part) ? String::Format(L"_%s", LauncherInfoSingle::Instance()->settings.GetLang()) : String();
  return String::Format(L"%s/%s%s/", LauncherPaths::Instance().GetPaths().GetPatchWorkPath(), part, suffix);
}

// Counts through HasAppType, so the result follows install mode and leaves out parts of the
// initial type.
int CountAppTypeParts() {
  auto config = LauncherInfoSingle::Instance();
  int count = 0;
  for (const String& part : config->GetContent().GetPartNames()) {
    if (config->GetContent().GetPartInfo(part).HasAppType()) ++count;
  }
  return count;
}

// Looks through the available parts, not just the part names of the selected chain.
bool HasIntegrityParts() {
  for (const Content::Part& part : LauncherInfoSingle::Instance()->GetContent().GetAvailableParts()) {
    if (PartSupportsIntegrity(part.name)) return true;
  }
  return false;
}

bool IsRecoveryAvailable() {
  return HasIntegrityParts() && LauncherInfoSingle::Instance()->settings.GetDisplayRecovery() == 1;
}

// Walks the declared parts, so a part can be listed here without being in the selected chain.
std::vector<String> GetLangDependentParts() {
  auto config = LauncherInfoSingle::Instance();
  std::vector<String> parts;
  for (const Content::Part& part : config->GetContent().GetParts()) {
    if (config->GetContent().IsLangPart(part.name)) parts.push_back(part.name);
  }
  return parts;
}

std::vector<String> GetAvailableChainNames() {
  return LauncherInfoSingle::Instance()->GetContent().GetAvailableChainNames();
}

void MapChainToLegacyContent(String& chain) {
  auto config = LauncherInfoSingle::Instance();
  // Availability is tested before the chain is looked up. An unavailable chain, or one with a
  // target other than "sd" or "hd", keeps its name.
  if (!config->GetContent().IsChainAvailable(chain)) return;
  const String target = config->GetContent().GetAvailableChain(chain).target;
  if (target == L"sd") {
    chain = L"content";
  } else if (target == L"hd") {
    chain = L"hdcontent";
  }
}

bool IsActiveTypeAheadOfPart(const String& part) {
  auto config = LauncherInfoSingle::Instance();
  const Content& content = config->GetContent();
  const String type = content.GetPartInfo(part).GetEffectiveAppType();
  // From here on the part has a type of its own that differs from the active one.
  if (type.empty() || type == content.GetActiveType()) return false;
  // The initial type comes before the types the parts bring, so an active type that differs from
  // it is already ahead and no positions need comparing.
  if (type == content.GetInitialAppType()) return true;
  // Otherwise the order of the parts decides: if the active type belongs to the part at index 2, a
  // part at index 1 gives true and one at index 3 gives false.
  return content.GetPartIndex(part) < content.GetPartIndex(content.FindPartByAppType(content.GetActiveType()));
}

String GetPreferredTarget() { return LauncherInfoSingle::Instance()->GetContent().GetTargetChain(false).target; }

bool IsChainTargetReached(const String& chain) {
  auto config = LauncherInfoSingle::Instance();
  return config->GetContent().GetAvailableChain(chain).target == config->GetContent().GetAppTypeToSave();
}

// This parser maps the legacy names first, so "integrity_default_client" is checked as part
// "client", while an error about it still quotes the option as given. The started form below has
// no such mapping.
bool ValidateIntegrityOption(const String& option, String& error, bool checkAvailable) {
  return ValidateOption(option, error, checkAvailable, ParseIntegrityOption, L"'%s' is not an integrity option");
}

bool ValidateIntegrityStartedOption(const String& option, String& error, bool checkAvailable) {
  return ValidateOption(option, error, checkAvailable, ParseIntegrityStartedOption,
                        L"'%s' is not an integrity started option");
}

}  // namespace utils
}  // namespace zm
