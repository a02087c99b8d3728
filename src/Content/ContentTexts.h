#pragma once
// Localised texts of chains, targets and parts: the most specific key the
// localisation table has, tried from "<prefix>_<SECOND>_SORVO_<FIRST>" down
// to "<prefix>_<SECOND>".

#include <initializer_list>

#include "Base/Text/String.h"

namespace zm::utils {

// The first of the candidate keys, most specific first, that has a text in
// the configured language or English; empty when none has.
String FindLocalizedKey(const String& prefix, std::initializer_list<String> names);

String GetContentTargetShortNameKey(const String& first, const String& second);
String GetContentTargetLogoTooltipTitleKey(const String& first, const String& second);
String GetContentTargetLogoTooltipParagraphKey(const String& first, const String& second);
String GetContentDescriptionKey(const String& first, const String& second);
String GetContentExtendedDescriptionKey(const String& first, const String& second);
String GetContentDescriptionNotSupportedSystemKey(const String& first, const String& second);
String GetContentReadyButtonTooltipKey(const String& first, const String& second);
String GetContentReadyButtonTooltipTitleKey(const String& first, const String& second);
String GetContentReadyInstallingNextButtonTooltipKey(const String& first, const String& second);
String GetContentReadyInstallingNextButtonForceTooltipKey(const String& first, const String& second);
String GetContentReadyInstallingNextPlayDialogTitleKey(const String& first, const String& second);
String GetContentReadyInstallingNextPlayDialogTextKey(const String& first, const String& second);
String GetUpdateTargetPartKey(const String& first, const String& second);

// The text of a key in the configured language, English as fallback.
const wchar_t* GetConfiguredText(const String& key);
inline String ConfiguredText(const wchar_t* key) { return String(GetConfiguredText(key)); }

// Null when no key has a text.
const wchar_t* GetChainTargetShortName(const String& chain);
const wchar_t* GetUpdateTargetPartText(const String& part);

}  // namespace zm::utils
