/*
 * Checks the entries that start the tray program at login. They are values of a registry Run key
 * kept in a file under XDG_CONFIG_HOME, and each tray value has a matching desktop file in the
 * autostart folder. The first tests cover the helpers that read, list and delete values. The later
 * ones cover adding and removing the tray, which recognise it by the path in a value's data and
 * not by the value's name. Every test gets a config folder of its own, and a recorder catches the
 * log lines.
 */
#include "Base/Process/StartupRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Base/Process/TrayStartup.h"
#include "support/RecordingLogSink.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace zm::utils {
namespace {

using platform::RegistryKey;
using platform::RegistryValue;
using win32::S_OK;

// The HRESULT form of Win32 error 2, file not found. The next one is error 13, invalid data.
constexpr win32::HRESULT kNotFound = static_cast<win32::HRESULT>(0x80070002u);
constexpr win32::HRESULT kInvalidData = static_cast<win32::HRESULT>(0x8007000Du);
const wchar_t kTray[] = L"/opt/Sorvo/VelmoraGameUpdater.exe";
const wchar_t kTrayData[] = L"\"/opt/Sorvo/VelmoraGameUpdater.exe\"";

class StartupRegistryTest : public ::testing::Test {
 protected:
  // The key is opened anew on each call, so the helpers follow a test that points XDG_CONFIG_HOME
  // to another folder for a while.
  RegistryKey Run() {
    RegistryKey key;
    EXPECT_EQ(OpenRunKey(key), S_OK);
    return key;
  }
  void Set(const wchar_t* name, const RegistryValue& value) { EXPECT_TRUE(Run().SetValue(name, value)); }
  std::set<String> Names() {
    std::set<String> names;
    EXPECT_EQ(EnumRegistryValueNames(Run(), names), S_OK);
    return names;
  }
  // The text comes back in lower case, so expected values have to be lowered before they are
  // compared.
  String Data(const wchar_t* name) {
    String data;
    EXPECT_EQ(ReadRegistryString(Run(), name, data), S_OK) << String(name).ToUtf8();
    return data;
  }
  bool HasEntry(const std::string& file) const { return std::filesystem::exists(temp_ / ("config/autostart/" + file)); }

  // The folder must be declared before config_, whose value is built from it.
  testing::TempFolder temp_;
  testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", temp_ / "config"};
  testing::ScopedLogRecorder log_;
};

TEST_F(StartupRegistryTest, ReadingStrings) {
  // Text is lowered, ends at its first NUL, and keeps variables such as %AppData% unexpanded. A
  // REG_SZ without any bytes is an empty text, but one with an odd number of bytes or without a
  // closing NUL is invalid data, just like a value of another type. 0x800700EA is Win32 error 234,
  // more data than fits.
  const struct {
    const wchar_t* name;
    RegistryValue value;
    win32::HRESULT result;
    const wchar_t* text;
  } cases[] = {
      {L"plain", RegistryValue::Text(L"\"C:\\Games\\Tray.EXE\""), S_OK, L"\"c:\\games\\tray.exe\""},
      {L"expand", RegistryValue::Text(L"%AppData%\\X", platform::reg::REG_EXPAND_SZ), S_OK, L"%appdata%\\x"},
      {L"empty", {platform::reg::REG_SZ, {}}, S_OK, L""},
      {L"two", RegistryValue::Text(std::wstring(L"Ab\0Cd", 5)), S_OK, L"ab"},
      {L"dword", RegistryValue::Dword(1), kInvalidData, L"kept"},
      {L"binary", RegistryValue::Binary({'a', 0}), kInvalidData, L"kept"},
      {L"odd", {platform::reg::REG_SZ, {'a', 0, 0}}, kInvalidData, L"kept"},
      {L"open", {platform::reg::REG_SZ, {'a', 0}}, kInvalidData, L"kept"},
      {L"long", RegistryValue::Text(std::wstring(32767, L'x')), static_cast<win32::HRESULT>(0x800700EAu), L"kept"},
  };
  for (const auto& c : cases) Set(c.name, c.value);
  // The limit is 32767 characters with the closing NUL: 32766 letters fit, and the 32767 of the
  // "long" case are one too many.
  Set(L"fits", RegistryValue::Text(std::wstring(32766, L'X')));
  const RegistryKey run = Run();
  for (const auto& c : cases) {
    // The preset text shows that a failed read leaves the output alone.
    String text = L"kept";
    EXPECT_EQ(ReadRegistryString(run, c.name, text), c.result) << String(c.name).ToUtf8();
    EXPECT_EQ(text, c.text) << String(c.name).ToUtf8();
  }
  String text = L"kept";
  EXPECT_EQ(ReadRegistryString(run, L"missing", text), kNotFound);
  EXPECT_EQ(text, L"kept");
  // Value names are found in any letter case.
  EXPECT_EQ(ReadRegistryString(run, L"FITS", text), S_OK);
  EXPECT_EQ(text, String(32766, L'x'));
}

TEST_F(StartupRegistryTest, NamesAndRemoval) {
  Set(L"Sorvo", RegistryValue::Text(kTrayData));
  Set(L"Other App", RegistryValue::Dword(1));
  // The stale name must be gone afterwards: listing replaces what the set held and doesn't add to
  // it.
  std::set<String> names{L"stale"};
  RegistryKey run = Run();
  EXPECT_EQ(EnumRegistryValueNames(run, names), S_OK);
  EXPECT_EQ(names, (std::set<String>{L"other app", L"sorvo"}));
  EXPECT_EQ(DeleteRegistryValue(run, L"OTHER APP"), S_OK);
  // Both spellings mean the same value, so the second deletion finds nothing.
  EXPECT_EQ(DeleteRegistryValue(run, L"other app"), kNotFound);
  EXPECT_EQ(Names(), (std::set<String>{L"sorvo"}));
}

TEST_F(StartupRegistryTest, AMissingRunKeyIsNotCreated) {
  std::filesystem::create_directories(temp_.path() / "config/velmora");
  std::filesystem::permissions(temp_.path() / "config/velmora", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  // The registry has a Software key but no path below it to Run, so opening has to fail without
  // making one.
  testing::WriteBytes(temp_ / "config/velmora/registry.xml", "<registry><key name=\"Software\"/></registry>");
  RegistryKey key;
  // The holder is given another open key first, to see what a failed open does to it.
  ASSERT_TRUE(key.Create(L"Software\\Sorvo", platform::reg::KEY_READ));
  EXPECT_EQ(OpenRunKey(key), kNotFound);
  // The holder keeps the key it had.
  std::set<String> names;
  EXPECT_EQ(EnumRegistryValueNames(key, names), S_OK);
  // The error of opening the key is passed on unchanged and logged as a failed check.
  EXPECT_EQ(AddTrayToStartup(kTray), kNotFound);
  ASSERT_FALSE(log_.lines.empty());
  EXPECT_NE(log_.lines.back().find(L"WARNING:\tCouldn't check startup registry configuration.. Error(0x80070002): "
                                   L"No such file or directory\r\n"),
            std::wstring::npos)
      << String(log_.lines.back()).ToUtf8();
}

TEST_F(StartupRegistryTest, TheTrayTakesTheFirstFreeTitle) {
  const struct {
    // The titles tried are Sorvo, Sorvo (1), Sorvo (2) and so on. With Sorvo, 1 and 3 taken, the
    // gap at 2 is used. Names are compared without letter case, so SORVO takes the first title
    // too.
    std::vector<const wchar_t*> takenByOthers;
    const wchar_t* expected;
    // The file name is the lowered title with a blank and brackets percent-encoded: %20, %28 and
    // %29.
    const char* entry;
  } cases[] = {
      {{}, L"sorvo", "velmora-sorvo.desktop"},
      {{L"SORVO"}, L"sorvo (1)", "velmora-sorvo%20%281%29.desktop"},
      {{L"Sorvo", L"Sorvo (1)", L"Sorvo (3)"}, L"sorvo (2)", "velmora-sorvo%20%282%29.desktop"},
  };
  for (const auto& c : cases) {
    testing::TempFolder config;
    // Hides the fixture's folder until the end of the loop body, so each case starts with no
    // values.
    testing::ScopedEnvironment home("XDG_CONFIG_HOME", config.path().string());
    for (const wchar_t* name : c.takenByOthers) Set(name, RegistryValue::Text(L"\"/opt/other/app\""));
    EXPECT_EQ(AddTrayToStartup(kTray), S_OK);
    EXPECT_EQ(Names().size(), c.takenByOthers.size() + 1);
    EXPECT_EQ(Data(String(c.expected).c_str()), String(kTrayData).ToLower());
    EXPECT_TRUE(std::filesystem::exists(config / ("autostart/" + std::string(c.entry)))) << c.entry;
    // Adding again finds the value; removing takes only ours away.
    EXPECT_EQ(AddTrayToStartup(kTray), S_OK);
    EXPECT_EQ(Names().size(), c.takenByOthers.size() + 1);
    // The path is given in another letter case and still has to match.
    EXPECT_EQ(RemoveTrayFromStartup(L"/OPT/SORVO/VelmoraGameUpdater.exe"), S_OK);
    EXPECT_EQ(Names().size(), c.takenByOthers.size());
    EXPECT_EQ(Names().count(c.expected), 0u);
    EXPECT_FALSE(std::filesystem::exists(config / ("autostart/" + std::string(c.entry))));
  }
  // The recorder spans all cases: its first line comes from the first adding, its last from the
  // last removal.
  EXPECT_NE(log_.lines.front().find(L"\t\tTray executable has been added to startup\r\n"), std::wstring::npos);
  EXPECT_NE(log_.lines.back().find(L"\t\tTray executable has been removed from startup\r\n"), std::wstring::npos);
}

TEST_F(StartupRegistryTest, AThousandTakenTitlesAreTheLimit) {
  std::string values;
  // Number 0 is the bare title, so 0 to 999 make a thousand names from "Sorvo" to "Sorvo (999)".
  // They are written straight into the file rather than set one by one.
  for (int number = 0; number <= 999; ++number) {
    values += "<value name=\"Sorvo" + (number ? " (" + std::to_string(number) + ")" : std::string()) +
              "\" type=\"REG_SZ\" data=\"other\"/>";
  }
  std::filesystem::create_directories(temp_.path() / "config/velmora");
  std::filesystem::permissions(temp_.path() / "config/velmora", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  testing::WriteBytes(temp_ / "config/velmora/registry.xml",
                      "<registry><key name=\"Software\"><key name=\"Microsoft\"><key name=\"Windows\"><key "
                      "name=\"CurrentVersion\"><key name=\"Run\">" +
                          values + "</key></key></key></key></key></registry>");
  // With every title taken, adding gives up with E_FAIL and logs that the change failed, not the
  // check.
  EXPECT_EQ(AddTrayToStartup(kTray), win32::E_FAIL);
  EXPECT_NE(log_.lines.back().find(L"WARNING:\tCouldn't modify startup registry configuration.. Error(0x80004005): "
                                   L"Unspecified error\r\n"),
            std::wstring::npos)
      << String(log_.lines.back()).ToUtf8();
}

TEST_F(StartupRegistryTest, AnyValueHoldingTheTrayPathCounts) {
  // Another program's "Sorvo" pushes the tray to the next number.
  Set(L"Sorvo", RegistryValue::Text(L"\"/opt/other/app\""));
  // A value that isn't text can't hold the path. It must neither end the search nor be changed.
  Set(L"Binary", RegistryValue::Binary({'/', 0, 'o', 0}));
  EXPECT_EQ(AddTrayToStartup(kTray), S_OK);
  EXPECT_EQ(Data(L"Sorvo (1)"), String(kTrayData).ToLower());
  EXPECT_EQ(Names().size(), 3u);
  // A value of any name holding the path, quoted or not, in any letter case.
  const struct {
    const wchar_t* name;
    const wchar_t* data;
  } holders[] = {{L"Updater", L"/OPT/SORVO/velmoragameupdater.exe"}, {L"Zz", L"\"/opt/sorvo/VelmoraGameUpdater.EXE\""}};
  for (const auto& holder : holders) {
    testing::TempFolder config;
    testing::ScopedEnvironment home("XDG_CONFIG_HOME", config.path().string());
    Set(holder.name, RegistryValue::Text(holder.data));
    Set(L"Binary", RegistryValue::Binary({1, 2, 3}));
    // Drops the line logged by the adding above, so that the check for silence covers only this
    // case.
    log_.lines.clear();
    EXPECT_EQ(AddTrayToStartup(kTray), S_OK);
    // The holder and the binary value, with nothing added: the tray already starts through the
    // value found.
    EXPECT_EQ(Names().size(), 2u) << String(holder.name).ToUtf8();
    EXPECT_TRUE(log_.lines.empty());
  }
}

TEST_F(StartupRegistryTest, RemovalTakesEveryHolderAndLogsOnce) {
  Set(L"Sorvo", RegistryValue::Text(kTrayData));
  Set(L"Sorvo (4)", RegistryValue::Text(L"/OPT/Sorvo/VelmoraGameUpdater.exe"));
  Set(L"Other", RegistryValue::Text(L"\"/opt/other/app\""));
  Set(L"Binary", RegistryValue::Binary({'x'}));
  log_.lines.clear();
  EXPECT_EQ(RemoveTrayFromStartup(L"\\?\\/opt/Sorvo/VelmoraGameUpdater.exe"), S_OK);
  // Both values with the tray path are gone whatever their titles were, and the others stay.
  EXPECT_EQ(Names(), (std::set<String>{L"binary", L"other"}));
  // One line for the whole removal, although two values were deleted.
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_NE(log_.lines.front().find(L"\t\tTray executable has been removed from startup\r\n"), std::wstring::npos);
  // Nothing to remove: nothing said.
  log_.lines.clear();
  EXPECT_EQ(RemoveTrayFromStartup(kTray), S_OK);
  EXPECT_TRUE(log_.lines.empty());
}

}  // namespace
}  // namespace zm::utils
