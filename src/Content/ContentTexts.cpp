/*
 * Finds localised texts by trying keys from the most specific to the most general. The key
 * functions differ in their prefix and go through KeyFor to FindLocalizedKey, which returns a key
 * and not the text. GetConfiguredText turns a key into its text; the two functions at the end do
 * both steps for a chain and for a part.
 */
#include "Content/ContentTexts.h"

#include "Content/Config/LauncherInfo.h"
#include "Base/Xml/LocalizedResources.h"

namespace zm::utils {
namespace {

// Stands between the two names of a key and is upper-cased with them.
constexpr wchar_t kGameWord[] = L"sorvo";

String ConfiguredLanguage() { return LauncherInfoSingle::Instance()->settings.GetLang(); }

// The second name goes first because the later names are dropped first when a key is missing.
String KeyFor(const wchar_t* prefix, const String& first, const String& second) {
  return FindLocalizedKey(prefix, {second, kGameWord, first});
}

}  // namespace

String FindLocalizedKey(const String& prefix, std::initializer_list<String> names) {
  std::vector<String> candidates;
  for (const String& name : names) {
    String upper = name;
    upper.ToUpper();
    // Each candidate extends the one before: the names b, sorvo, a give B, B_SORVO and B_SORVO_A.
    candidates.push_back(candidates.empty() ? upper : candidates.back() + L"_" + upper);
  }
  const String language = ConfiguredLanguage();
  // Walked backwards, so the longest key wins. As English counts too, a specific key with just an
  // English text beats a general one in the configured language.
  for (auto candidate = candidates.rbegin(); candidate != candidates.rend(); ++candidate) {
    const String key = String::Format(L"%s_%s", prefix, *candidate);
    if (LocalizedResources::Instance().HasString(key.c_str(), language.c_str(), L"en")) return key;
  }
  return String();
}

// Defines one key function per prefix; a new text kind needs a line here and its declaration in
// the header.
#define ZM_CONTENT_KEY(Function, prefix) \
  String Function(const String& first, const String& second) { return KeyFor(prefix, first, second); }
ZM_CONTENT_KEY(GetContentTargetShortNameKey, L"CONTENT_TARGET_SHORTNAME")
ZM_CONTENT_KEY(GetContentTargetLogoTooltipTitleKey, L"CONTENT_TARGET_LOGO_TOOLTIP_TITLE")
ZM_CONTENT_KEY(GetContentTargetLogoTooltipParagraphKey, L"CONTENT_TARGET_LOGO_TOOLTIP_PARAGRAPH")
ZM_CONTENT_KEY(GetContentDescriptionKey, L"CONTENT_DESCRIPTION")
ZM_CONTENT_KEY(GetContentExtendedDescriptionKey, L"CONTENT_EXTENDED_DESCRIPTION")
ZM_CONTENT_KEY(GetContentDescriptionNotSupportedSystemKey, L"CONTENT_DESCRIPTION_NOT_SUPPORTED_SYSTEM")
ZM_CONTENT_KEY(GetContentReadyButtonTooltipKey, L"CONTENT_READY_BUTTON_TOOLTIP")
ZM_CONTENT_KEY(GetContentReadyButtonTooltipTitleKey, L"CONTENT_READY_BUTTON_TOOLTIP_TITLE")
ZM_CONTENT_KEY(GetContentReadyInstallingNextButtonTooltipKey, L"CONTENT_READY_INSTALLING_NEXT_BUTTON_TOOLTIP")
ZM_CONTENT_KEY(GetContentReadyInstallingNextButtonForceTooltipKey,
               L"CONTENT_READY_INSTALLING_NEXT_BUTTON_FORCE_TOOLTIP")
ZM_CONTENT_KEY(GetContentReadyInstallingNextPlayDialogTitleKey, L"CONTENT_READY_INSTALLING_NEXT_PLAY_DIALOG_TITLE")
ZM_CONTENT_KEY(GetContentReadyInstallingNextPlayDialogTextKey, L"CONTENT_READY_INSTALLING_NEXT_PLAY_DIALOG_TEXT")
ZM_CONTENT_KEY(GetUpdateTargetPartKey, L"UPDATE_TARGET_PART")
#undef ZM_CONTENT_KEY

const wchar_t* GetConfiguredText(const String& key) {
  return LocalizedResources::Instance().GetString(key.c_str(), ConfiguredLanguage().c_str(), L"en");
}

const wchar_t* GetChainTargetShortName(const String& chain) {
  // The target is the second name, so chains with the same target can share one text while a chain
  // may still have its own.
  const String target = LauncherInfoSingle::Instance()->GetContent().GetAvailableChain(chain).target;
  const String key = GetContentTargetShortNameKey(chain, target);
  return key.empty() ? nullptr : GetConfiguredText(key);
}

const wchar_t* GetUpdateTargetPartText(const String& part) {
  // The part is the second name: a text for the part alone serves whichever chain is selected.
  const String key = GetUpdateTargetPartKey(LauncherInfoSingle::Instance()->GetContent().GetSelectedChainName(), part);
  return key.empty() ? nullptr : GetConfiguredText(key);
}

}  // namespace zm::utils
