#pragma once
// How the launcher reads the values the page's commands carry, and the
// words it sends back for the same settings. Comparisons are exact, letter
// case included: "enable" is not "ENABLE".

#include <cstdint>

#include "Base/Text/String.h"
#include "Content/Config/LauncherInfo.h"

namespace zm::utils {

// A decimal number read as a stream reads an int (blanks before it, a sign,
// digits) with nothing at all after it; anything else, overflow included,
// gives 0. " 100" is 100; "100 ", "1e3" and "" are 0.
std::int32_t ParseWholeNumber(const wchar_t* text);

// The leading decimal number of the text, as _wtoi reads it: blanks, a
// sign, digits, and whatever follows ignored ("1016px" is 1016, "auto" 0).
// Clamped to the 32-bit range.
std::int32_t LeadingDecimal(const wchar_t* text);

// "ENABLE" is on; any other text (null too) is off.
SEEDING_STATE SeedingStateFromText(const wchar_t* text);
PRELOAD_STATE PreloadStateFromText(const wchar_t* text);
AUTO_UPDATE_TYPE AutoUpdateTypeFromText(const wchar_t* text);

// 0 (not set) counts as 1 (disabled).
PRELOAD_STATE NormalizePreloadState(std::int32_t value);
// The page's word of an auto-update setting, read through
// ClampAutoUpdateType: "DISABLE" for 1, "ENABLE" for 2 and 3, null for 4.
const wchar_t* AutoUpdateTypeName(std::uint32_t value);

// The page's words of the other values it is sent; null for a value
// without a word.
const wchar_t* ProgressKindName(std::int32_t kind);
const wchar_t* ProgressButtonName(std::int32_t type);
// The auto-update control: 0 "NONE", 1 "ENABLED", 2 "DISABLED".
const wchar_t* DisplayStateName(std::int32_t state);
const wchar_t* SeedingStateName(std::int32_t state);
// A display flag: 0 "HIDE", 1 "SHOW".
const wchar_t* ShowHideName(std::int32_t flag);
// 0 and 1 "DISABLE", 2 "ENABLE".
const wchar_t* PreloadStateName(std::int32_t state);

}  // namespace zm::utils
