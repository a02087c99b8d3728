/*
 * Reads the launcher's identifiers from the registry or makes them from 16 random bytes, which
 * become either a SHA-1 text for the installation or plain hexadecimal for a GUID. Failures along
 * the way come back as "unknown", an empty text or false. The session id is shared by the whole
 * process behind g_sessionLock, and the first one set stays.
 */
#include "Stats/Identifiers.h"

#include <sys/random.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#include "Base/Process/Sha1.h"
#include "Platform/Time/Clock.h"
#include "Platform/Registry/Registry.h"
#include "Platform/Text/Utf8.h"

namespace stats {
namespace {

namespace reg = zm::platform::reg;
using zm::platform::RegistryKey;
using zm::platform::RegistryValue;

constexpr std::size_t kInstallationIdLength = 40;
constexpr std::size_t kTrackingIdMaxLength = 20;
constexpr const char kUnknown[] = "unknown";

// A string value that fits maxChars and its terminator, up to the first NUL.
bool ReadText(const RegistryKey& key, const wchar_t* name, std::size_t maxChars, std::wstring& text) {
  RegistryValue value;
  if (!key.QueryValue(name, value)) return false;
  if (value.type != reg::REG_SZ && value.type != reg::REG_EXPAND_SZ) return false;
  const std::vector<std::uint8_t>& data = value.data;
  // Sizes are in bytes, two per character. For maxChars 40 the largest value accepted is 82 bytes:
  // 40 characters and the terminator, which the next line insists on.
  if (data.size() % 2 != 0 || data.size() < 2 || data.size() > (maxChars + 1) * 2) return false;
  if (data[data.size() - 2] != 0 || data[data.size() - 1] != 0) return false;
  text.clear();
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    // The low byte comes first: the bytes 41 00 give 0x0041.
    const wchar_t unit = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return true;
}

std::string Narrow(const std::wstring& text) { return zm::unicode::EncodeUtf8(text.data(), text.size()); }

bool NewGuidBytes(std::array<std::uint8_t, 16>& bytes) {
  // A short read counts as a failure too, so partly filled bytes are not used.
  return ::getrandom(bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
}

std::mutex g_sessionLock;
std::string g_sessionId;

}  // namespace

std::string GetInstallationId() {
  constexpr std::uint32_t kAccess = reg::KEY_READ | reg::KEY_CREATE_SUB_KEY | reg::KEY_SET_VALUE;
  RegistryKey key;
  if (!key.Open(kIdentifiersKey, kAccess) && !key.Create(kIdentifiersKey, kAccess)) return kUnknown;
  std::wstring stored;
  // ReadText only sets an upper limit, so the exact length is checked here; a stored text of 39
  // characters is replaced by a new id.
  if (ReadText(key, L"installation_id", kInstallationIdLength, stored) && stored.size() == kInstallationIdLength)
    return Narrow(stored);

  std::array<std::uint8_t, 16> guid{};
  if (!NewGuidBytes(guid)) return kUnknown;
  const std::string id = zm::utils::Sha1Hex(guid.data(), guid.size());
  // An id that could not be stored is not handed out, because the next call would make a different
  // one.
  if (!key.SetValue(L"installation_id", RegistryValue::Text(std::wstring(id.begin(), id.end())))) return kUnknown;
  return id;
}

std::string GetTrackingId() {
  RegistryKey key;
  if (!key.Open(kIdentifiersKey, reg::KEY_READ)) return std::string();
  std::wstring stored;
  if (!ReadText(key, L"tracking_id", kTrackingIdMaxLength, stored)) return std::string();
  return Narrow(stored);
}

std::string FormatGuidText(const std::array<std::uint8_t, 16>& bytes) {
  // Room for 32 digits and the terminator. Each snprintf writes 8 digits and a NUL, and the next
  // word overwrites that NUL.
  char text[33] = {};
  for (int word = 0; word < 4; ++word) {
    const std::uint8_t* b = bytes.data() + word * 4;
    // The bytes 78 56 34 12 give 0x12345678 and so the text "12345678". Widening before the shift
    // keeps a high top byte from overflowing a signed int.
    const std::uint32_t value = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                                (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    std::snprintf(text + word * 8, 9, "%08X", value);
  }
  return text;
}

std::string MakeGuidText() {
  std::array<std::uint8_t, 16> guid{};
  return NewGuidBytes(guid) ? FormatGuidText(guid) : kUnknown;
}

void SetSessionId(const std::string& id) {
  std::lock_guard<std::mutex> lock(g_sessionLock);
  if (!g_sessionId.empty()) return;
  // An "unknown" from a failed GUID counts as set as well, so the id does not change later in the
  // process.
  g_sessionId = id.empty() ? MakeGuidText() : id;
}

std::string GetSessionId() {
  std::lock_guard<std::mutex> lock(g_sessionLock);
  return g_sessionId.empty() ? kUnknown : g_sessionId;
}

void ResetSessionIdForTesting() {
  std::lock_guard<std::mutex> lock(g_sessionLock);
  g_sessionId.clear();
}

std::string GetUtcDateText() {
  const time_t now = std::chrono::system_clock::to_time_t(zm::platform::GetClock().Now());
  tm parts{};
  if (!::gmtime_r(&now, &parts)) return std::string();
  // A four-digit year gives 19 characters, which fill the buffer together with the terminator. A
  // longer text makes strftime return 0, and the result is empty.
  char text[20] = {};
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts) == 0) return std::string();
  return text;
}

bool FindOtherGameLauncher() {
  RegistryKey maker;
  if (!maker.Open(kMakerKey, reg::KEY_READ)) return false;
  std::vector<std::wstring> games;
  if (!maker.EnumSubKeyNames(games)) return false;
  for (const std::wstring& game : games) {
    if (game == L"sorvo") continue;
    RegistryKey launcher;
    // A game's key alone is not enough: its Launcher key below it must open for reading.
    if (launcher.Open(std::wstring(kMakerKey) + game + L"\\Launcher\\", reg::KEY_READ)) return true;
  }
  return false;
}

bool IsThisFirstGame() {
  // Worked out when first asked rather than before main: the registry's
  // location may only be settled by then.
  static const bool first = !FindOtherGameLauncher();
  return first;
}

}  // namespace stats
