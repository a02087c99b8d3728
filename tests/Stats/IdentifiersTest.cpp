#include "Stats/Identifiers.h"

#include <gtest/gtest.h>

#include <regex>

#include "StatsTestFixture.h"

namespace stats::testing {
namespace {

namespace reg = zm::platform::reg;
using zm::platform::RegistryKey;
using zm::platform::RegistryValue;

bool IsUpperHex(const std::string& text, std::size_t length) {
  return std::regex_match(text, std::regex("[0-9A-F]{" + std::to_string(length) + "}"));
}

std::wstring StoredText(const wchar_t* name) {
  RegistryValue value;
  if (!ScopedRegistry::Get(name, value)) return L"<missing>";
  std::wstring text;
  for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
    const wchar_t unit = static_cast<wchar_t>(value.data[i] | (value.data[i + 1] << 8));
    if (unit) text.push_back(unit);
  }
  return text;
}

class IdentifiersTest : public ::testing::Test {
 protected:
  ScopedRegistry registry_;
};

TEST_F(IdentifiersTest, InstallationIdIsMadeOnceAndKept) {
  const std::string made = GetInstallationId();
  EXPECT_TRUE(IsUpperHex(made, 40)) << made;
  EXPECT_EQ(StoredText(L"installation_id"), std::wstring(made.begin(), made.end()));
  RegistryValue stored;
  ASSERT_TRUE(ScopedRegistry::Get(L"installation_id", stored));
  EXPECT_EQ(stored.type, reg::REG_SZ);
  EXPECT_EQ(GetInstallationId(), made);
}

TEST_F(IdentifiersTest, MalformedInstallationIdsAreReplaced) {
  const RegistryValue malformed[] = {
      RegistryValue::Text(std::wstring(39, L'A')),
      RegistryValue::Text(std::wstring(41, L'A')),
      RegistryValue::Dword(40),
      RegistryValue::Text(L""),
  };
  for (const RegistryValue& value : malformed) {
    ScopedRegistry::Set(L"installation_id", value);
    const std::string id = GetInstallationId();
    EXPECT_TRUE(IsUpperHex(id, 40)) << id;
    EXPECT_EQ(StoredText(L"installation_id"), std::wstring(id.begin(), id.end()));
  }
}

TEST_F(IdentifiersTest, FortyCharactersAreTakenAsTheyAre) {
  const std::wstring odd = L"not hexadecimal but forty characters!!!!";
  ASSERT_EQ(odd.size(), 40u);
  ScopedRegistry::SetText(L"installation_id", odd);
  EXPECT_EQ(GetInstallationId(), "not hexadecimal but forty characters!!!!");
  ScopedRegistry::SetText(L"installation_id", std::wstring(40, L'7'), reg::REG_EXPAND_SZ);
  EXPECT_EQ(GetInstallationId(), std::string(40, '7'));
}

TEST_F(IdentifiersTest, TrackingIdIsOnlyRead) {
  EXPECT_EQ(GetTrackingId(), "");
  EXPECT_EQ(StoredText(L"tracking_id"), L"<missing>");
  ScopedRegistry::SetText(L"tracking_id", std::wstring(20, L'T'));
  EXPECT_EQ(GetTrackingId(), std::string(20, 'T'));
  ScopedRegistry::SetText(L"tracking_id", std::wstring(21, L'T'));
  EXPECT_EQ(GetTrackingId(), "");
  ScopedRegistry::Set(L"tracking_id", RegistryValue::Dword(5));
  EXPECT_EQ(GetTrackingId(), "");
}

TEST(GuidTextTest, WordsAreReadLittleEndian) {
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(FormatGuidText(bytes), "03020100070605040B0A09080F0E0D0C");
  const std::string fresh = MakeGuidText();
  EXPECT_TRUE(IsUpperHex(fresh, 32)) << fresh;
  EXPECT_NE(fresh, MakeGuidText());
}

TEST(SessionIdTest, SetOnceThenFixed) {
  ResetSessionIdForTesting();
  EXPECT_EQ(GetSessionId(), "unknown");
  SetSessionId("");
  const std::string first = GetSessionId();
  EXPECT_TRUE(IsUpperHex(first, 32)) << first;
  SetSessionId("00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(GetSessionId(), first);
  ResetSessionIdForTesting();
  SetSessionId("00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(GetSessionId(), "00112233445566778899AABBCCDDEEFF");
  ResetSessionIdForTesting();
}

TEST(UtcDateTest, ClockTimeInUtcWhateverTheZone) {
  FakeClock clock(0, TestNow());
  for (const char* zone : {"UTC0", "EST5EDT", "JST-9"}) {
    ScopedTimeZone tz(zone);
    EXPECT_EQ(GetUtcDateText(), "2015-03-04T09:34:56") << zone;
  }
}

TEST_F(IdentifiersTest, AnotherGameOfTheMakerIsFoundByItsLauncherKey) {
  const auto make = [](const wchar_t* path) {
    RegistryKey key;
    ASSERT_TRUE(key.Create(path, reg::KEY_WRITE));
  };
  EXPECT_FALSE(FindOtherGameLauncher());
  make(L"Software\\Velmora\\sorvo\\Launcher");
  make(L"Software\\Velmora\\Launcher\\Ids");
  make(L"Software\\Velmora\\Other");
  // Our own game and our own id key, and a game without a launcher.
  EXPECT_FALSE(FindOtherGameLauncher());
  make(L"Software\\Velmora\\Other\\Launcher");
  EXPECT_TRUE(FindOtherGameLauncher());
}

TEST_F(IdentifiersTest, TheGameNameIsComparedWithCase) {
  RegistryKey key;
  ASSERT_TRUE(key.Create(L"Software\\Velmora\\Sorvo\\Launcher", reg::KEY_WRITE));
  EXPECT_TRUE(FindOtherGameLauncher());
}

}  // namespace
}  // namespace stats::testing
