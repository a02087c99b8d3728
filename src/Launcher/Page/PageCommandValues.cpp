/*
 * Translates between the page's texts and the numbers of the launcher's settings. Unusable text
 * falls back to 0 or to the off state, and a number without a word gives null, so callers must
 * test the names before using them.
 */
#include "Launcher/Page/PageCommandValues.h"

#include <initializer_list>

#include <cwchar>
#include <cwctype>
#include <limits>
#include <locale>
#include <sstream>

namespace zm::utils {
namespace {

bool IsEnable(const wchar_t* text) { return text && std::wcscmp(text, L"ENABLE") == 0; }

}  // namespace

std::int32_t ParseWholeNumber(const wchar_t* text) {
  if (!text) return 0;
  std::wistringstream in(text);
  // Digits only: no grouping of a user's locale.
  in.imbue(std::locale::classic());
  std::int32_t value = 0;
  in >> value;
  // On overflow the stream stores the nearest limit and sets the fail state, so value cannot be
  // used without this test.
  if (in.fail()) return 0;
  wchar_t rest = 0;
  return in.get(rest) ? 0 : value;
}

std::int32_t LeadingDecimal(const wchar_t* text) {
  if (!text) return 0;
  while (std::iswspace(static_cast<wint_t>(*text))) ++text;
  bool negative = false;
  if (*text == L'-' || *text == L'+') negative = *text++ == L'-';
  std::int64_t value = 0;
  for (; *text >= L'0' && *text <= L'9'; ++text) {
    // Stops adding digits once the value is past the 32-bit maximum, so it stays below 2^35 and
    // cannot overflow 64 bits however long the text. "99999999999" stops at 9999999999 and is
    // clamped to 2147483647 below.
    if (value <= std::numeric_limits<std::int32_t>::max()) value = value * 10 + (*text - L'0');
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

SEEDING_STATE SeedingStateFromText(const wchar_t* text) { return IsEnable(text) ? SEEDING_ENABLE : SEEDING_DISABLE; }

PRELOAD_STATE PreloadStateFromText(const wchar_t* text) { return IsEnable(text) ? PRELOAD_ENABLE : PRELOAD_DISABLE; }

AUTO_UPDATE_TYPE AutoUpdateTypeFromText(const wchar_t* text) {
  // The word is taken from the writing side, so both directions keep the same spelling.
  const wchar_t* enabled = AutoUpdateTypeName(AUTO_UPDATE_INSTALL);
  return text && std::wcscmp(text, enabled) == 0 ? AUTO_UPDATE_INSTALL : AUTO_UPDATE_DISABLED;
}

PRELOAD_STATE NormalizePreloadState(std::int32_t value) {
  return value == PRELOAD_NOT_SET ? PRELOAD_DISABLE : static_cast<PRELOAD_STATE>(value);
}

const wchar_t* AutoUpdateTypeName(std::uint32_t value) {
  switch (ClampAutoUpdateType(value)) {
    case AUTO_UPDATE_DISABLED: return L"DISABLE";
    case AUTO_UPDATE_INSTALL:
    // Both settings share one word, so AUTO_UPDATE_CHECK sent to the page and read back becomes
    // AUTO_UPDATE_INSTALL.
    case AUTO_UPDATE_CHECK: return L"ENABLE";
    default: return nullptr;
  }
}

namespace {

const wchar_t* WordAt(std::int32_t value, std::initializer_list<const wchar_t*> words) {
  if (value < 0 || static_cast<std::size_t>(value) >= words.size()) return nullptr;
  // The list ends with the caller's statement, but the pointer returned is to a string literal,
  // which lasts.
  return words.begin()[value];
}

}  // namespace

const wchar_t* ProgressKindName(std::int32_t kind) {
  return WordAt(kind, {L"DOWNLOADING", L"UNPACKING", L"INSTALLING", L"WARNING", L"ERROR", L"COMPLETED", L"WARNING"});
}

const wchar_t* ProgressButtonName(std::int32_t type) {
  return WordAt(type, {L"NONE", L"CONTINUE", L"CANCEL", L"CANCEL_DISABLED", L"RETRY"});
}

const wchar_t* DisplayStateName(std::int32_t state) { return WordAt(state, {L"NONE", L"ENABLED", L"DISABLED"}); }

const wchar_t* SeedingStateName(std::int32_t state) { return WordAt(state, {L"DISABLE", L"ENABLE"}); }

const wchar_t* ShowHideName(std::int32_t flag) { return WordAt(flag, {L"HIDE", L"SHOW"}); }

const wchar_t* PreloadStateName(std::int32_t state) {
  // The null only holds place 0, which normalizing has already turned into 1.
  return WordAt(NormalizePreloadState(state), {nullptr, L"DISABLE", L"ENABLE"});
}

}  // namespace zm::utils
