/*
 * Formats configuration values for the log and for markup, and turns text back into bounded
 * values. AutoUpdateTypeToString and FormatSize supply the variable parts of the two log lines.
 * Scaling text goes from the XML converter through ConvertWindowScaling to ParseWindowScaling, so
 * text that is no number ends as a usable step and a warning rather than an error.
 */
#include "Content/Config/ConfigTexts.h"

#include <cerrno>
#include <cstdlib>
#include <set>

#include "Base/Xml/LocalizedResources.h"
#include "Base/Log/Log.h"
#include "Base/Text/MarkupEscape.h"
#include "Base/Text/NumberText.h"
#include "Base/System/SettingValues.h"

namespace zm::utils {

String AutoUpdateTypeToString(std::uint32_t value) {
  // Each word carries its opening bracket, and the format adds the number and the closing one: 9
  // matches no case and gives invalid(9).
  const wchar_t* word = L"invalid(";
  switch (value) {
    case AUTO_UPDATE_DEFAULT_DISABLED: word = L"default-disabled("; break;
    case AUTO_UPDATE_DISABLED: word = L"disabled("; break;
    case AUTO_UPDATE_INSTALL: word = L"install("; break;
    case AUTO_UPDATE_CHECK: word = L"check("; break;
    default: break;
  }
  return String::Format(L"%s%u)", word, value);
}

void LogAutoUpdateSettings(std::int32_t display, std::uint32_t type, std::int32_t checkPeriod,
                           std::int32_t installPeriod) {
  WriteLog(LOG_INFO, String::Format(L"Auto update settings: %s; display(%d); check period: %d sec; install period: "
                                    L"%d sec",
                                    AutoUpdateTypeToString(type), display, checkPeriod, installPeriod));
}

void LogSpeedLimit(std::uint32_t bytesPerSecond) {
  // Zero stands for no limit.
  WriteLog(LOG_INFO, bytesPerSecond == 0
                         ? String(L"Download speed is unlimited")
                         : L"Download speed is explicitly limited to " + FormatSize(bytesPerSecond, L"/s"));
}

String FormatSize(std::uint32_t size, const wchar_t* suffix) {
  // 1048576 is the first size shown in megabytes, as 1.00MB; 1048575 is still divided by 1024 and
  // rounds to 1024.00KB.
  const bool megabytes = size >= 1048576u;
  return String::Format(L"%.2f%s%s", size / (megabytes ? 1048576.0 : 1024.0), megabytes ? L"MB" : L"KB",
                        suffix ? suffix : L"");
}

String ScalingToPercentText(std::int32_t step) {
  const auto normalized = static_cast<std::int32_t>(NormalizeScalingIndex(static_cast<std::uint32_t>(step)));
  return String::Format(L"%d%%", GetScalingPercent(normalized));
}

WINDOW_SCALING ParseWindowScaling(const wchar_t* text) {
  std::int32_t number = 0;
  if (!ParseInt32(String(text), number)) {
    WriteLog(LOG_WARNING, L"Scaling is not integer, scaling resetted to default value");
    // The default goes through the same clamp as a parsed number.
    number = 1;
  }
  return static_cast<WINDOW_SCALING>(ClampScalingIndex(number));
}

WINDOW_SCALING ConvertWindowScaling(const String& nodeText) { return ParseWindowScaling(nodeText.c_str()); }

std::optional<String> FormatCustomerSupportLink(const String& url, const String& language) {
  // Without a URL there is no anchor at all, so callers must check the result before using it.
  if (url.empty()) return std::nullopt;
  const wchar_t* text = LocalizedResources::Instance().GetString(L"CUSTOMER_SUPPORT_LINK_TEXT", language.c_str(), L"en");
  // The URL comes from a file that an update may replace: it must stay a
  // string inside the handler, and the text must stay text.
  return String::Format(L"<a class=\"%s\" href=\"javascript: void(0);\" onclick=\"cmd_onNavigate('%s')\">%s</a>",
                        L"customer_support_link", EscapeScriptString(url), EscapeHtml(text));
}

void RemoveDuplicateTexts(std::vector<String>& texts) {
  std::set<String> seen;
  std::vector<String> kept;
  for (String& text : texts) {
    // insert copies the text into seen before the move empties it, and second is true only for the
    // first occurrence: ru, en, ru becomes ru, en.
    if (seen.insert(text).second) kept.push_back(std::move(text));
  }
  texts = std::move(kept);
}

}  // namespace zm::utils
