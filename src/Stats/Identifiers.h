#pragma once
// The identifiers every statistics event and document carries: the
// installation id (made once per user and kept in the registry), the
// tracking id (written by others, only read here), the session id of this
// launcher process, GUID texts for sessions and transactions, the UTC date
// text, and whether another game of the maker has a launcher here.

#include <array>
#include <cstdint>
#include <string>

namespace stats {

// Under the current user's registry.
inline constexpr wchar_t kIdentifiersKey[] = L"Software\\Velmora\\Launcher";
inline constexpr wchar_t kMakerKey[] = L"Software\\Velmora\\";

// 40 characters as stored, or a new id made and stored when the stored one
// is missing or malformed; "unknown" when none can be read, made or stored.
std::string GetInstallationId();

// Up to 20 characters; empty when absent, of the wrong type or too long.
std::string GetTrackingId();

// 32 upper-case hexadecimal digits of a new GUID; "unknown" when no random
// bytes can be had.
std::string MakeGuidText();
// The 16 bytes read as four little-endian 32-bit words, each "%08X".
std::string FormatGuidText(const std::array<std::uint8_t, 16>& bytes);

// Sets the session id once: later calls change nothing. An empty text sets
// a new GUID text.
void SetSessionId(const std::string& id);
// "unknown" until set.
std::string GetSessionId();

// The clock's time in UTC as "%Y-%m-%dT%H:%M:%S"; empty when it cannot be
// converted.
std::string GetUtcDateText();

// True unless another of the maker's games has a launcher key here. Worked
// out on first use and kept for the life of the process.
bool IsThisFirstGame();
// The test behind it, every time afresh.
bool FindOtherGameLauncher();

// Test support: forgets the session id.
void ResetSessionIdForTesting();

}  // namespace stats
