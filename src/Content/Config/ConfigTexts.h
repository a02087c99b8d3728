#pragma once
// Small texts and value helpers around the configuration: the automatic
// update type and its log text, the configuration's log lines, sizes for the
// log, the window-scaling step as a percentage and back, the
// customer-support link and the duplicate filter of the language list.

#include <cstdint>
#include <optional>
#include <vector>

#include "Content/Config/LauncherInfo.h"
#include "Base/Text/String.h"
#include "Base/Xml/XmlReaders.h"

namespace zm::utils {

// "install(2)", "invalid(9)" ...
String AutoUpdateTypeToString(std::uint32_t value);

// "Auto update settings: ...", one information line.
void LogAutoUpdateSettings(std::int32_t display, std::uint32_t type, std::int32_t checkPeriod,
                           std::int32_t installPeriod);
// "Download speed is unlimited" or "... explicitly limited to 1.00KB/s".
void LogSpeedLimit(std::uint32_t bytesPerSecond);

// "1.50KB", "3.00MB/s": kilobytes below one megabyte, megabytes from there.
String FormatSize(std::uint32_t size, const wchar_t* suffix = nullptr);

// "150%"; step 0 counts as 1.
String ScalingToPercentText(std::int32_t step);
// A decimal integer and nothing else, clamped to 0..5 (else 1); text that is
// no integer logs a warning and gives 1.
WINDOW_SCALING ParseWindowScaling(const wchar_t* text);
WINDOW_SCALING ConvertWindowScaling(const String& nodeText);

// The window_scaling setting reads through the scaling rules, never failing.
template <>
struct XmlValueConverter<WINDOW_SCALING> {
  static WINDOW_SCALING Convert(const String& text) { return ConvertWindowScaling(text); }
};

// The anchor that opens the customer-support URL from a status text or box,
// its text in the language; nothing without a URL.
std::optional<String> FormatCustomerSupportLink(const String& url, const String& language);

// Keeps the first of equal texts (exact, with case).
void RemoveDuplicateTexts(std::vector<String>& texts);

}  // namespace zm::utils
