#include "Platform/Registry/Registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Platform/Errors/WindowsErrors.h"
#include "Platform/Registry/AutostartEntry.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace zm::platform {
namespace {

using testing::ReadBytes;

class RegistryTest : public ::testing::Test {
 protected:
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value. If creation fails, the test is marked as failed but goes on with the returned key.
  static RegistryKey Created(const std::wstring& path, std::uint32_t access = reg::KEY_READ | reg::KEY_WRITE) {
    RegistryKey key;
    EXPECT_TRUE(key.Create(path, access));
    return key;
  }
  std::string Config(const std::string& rest) const { return temp_ / ("config/" + rest); }

  // Must stay declared before config_, whose initialiser uses the path. Destruction runs the other
  // way round, so the folder outlives the variable that points to it.
  testing::TempFolder temp_;
  testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", temp_ / "config"};
};

TEST_F(RegistryTest, ValuesKeepTypeAndBytes) {
  // The index becomes the value name, so the order counts: v0 and v9 are looked up in the file
  // below. Besides ordinary values there are some that XML text cannot carry as they are, such as
  // a control character, a lone surrogate and an embedded null, and data whose length does not
  // suit its type, such as three bytes as REG_DWORD.
  const RegistryValue values[] = {
      RegistryValue::Text(L"\"/opt/Sorvo/VelmoraGameUpdater.exe\""),
      RegistryValue::Text(L""),
      RegistryValue::Text(L"tab\tline\r\nend <&'\"> \u00FC \xD83D\xDE00  "),
      RegistryValue::Text(L"%HOME%/x", reg::REG_EXPAND_SZ),
      RegistryValue::Text(std::wstring(L"two\0parts", 9)),
      RegistryValue::Text(L"\x01\xD800"),
      RegistryValue{reg::REG_SZ, {'a', 0, 'b'}},
      RegistryValue{reg::REG_SZ, {}},
      RegistryValue::Dword(0),
      RegistryValue::Dword(0xFFFFFFFF),
      RegistryValue::Qword(0x0123456789ABCDEFull),
      RegistryValue{reg::REG_DWORD, {1, 2, 3}},
      RegistryValue::Binary({0, 0xFF, 0x10}),
      RegistryValue::Binary({}),
      RegistryValue{7, {'a', 0, 0, 0, 0, 0}},
  };
  RegistryKey writer = Created(L"Software\\Sorvo");
  for (std::size_t i = 0; i < std::size(values); ++i) {
    ASSERT_TRUE(writer.SetValue(L"v" + std::to_wstring(i), values[i])) << i;
  }
  // A second key reads while the writer is still open, so a value has to be visible without the
  // writer being closed first.
  RegistryKey reader;
  ASSERT_TRUE(reader.Open(L"Software\\Sorvo", reg::KEY_READ));
  for (std::size_t i = 0; i < std::size(values); ++i) {
    RegistryValue read;
    ASSERT_TRUE(reader.QueryValue(L"v" + std::to_wstring(i), read)) << i;
    EXPECT_EQ(read.type, values[i].type) << i;
    EXPECT_EQ(read.data, values[i].data) << i;
  }
  // Plain values stay readable in the file.
  const std::string file = ReadBytes(Config("velmora/registry.xml"));
  EXPECT_NE(file.find("<value name=\"v0\" type=\"REG_SZ\" data=\"&quot;/opt/Sorvo/VelmoraGameUpdater.exe&quot;\""),
            std::string::npos)
      << file;
  // A DWORD is written as an unsigned decimal: 0xFFFFFFFF becomes 4294967295, not -1.
  EXPECT_NE(file.find("<value name=\"v9\" type=\"REG_DWORD\" data=\"4294967295\""), std::string::npos) << file;
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  RegistryKey key = Created(L"Software\\Velmora\\Games");
  ASSERT_TRUE(key.SetValue(L"LaunchCount", RegistryValue::Dword(1)));
  // Differs from the name before only in case, so it overwrites the 1 with 2 and adds no second
  // value.
  ASSERT_TRUE(key.SetValue(L"LAUNCHCOUNT", RegistryValue::Dword(2)));
  ASSERT_TRUE(key.SetValue(L"\u00C4rger", RegistryValue::Dword(3)));
  RegistryKey same;
  ASSERT_TRUE(same.Open(L"SOFTWARE\\velmora\\GAMES", reg::KEY_READ));
  RegistryValue read;
  ASSERT_TRUE(same.QueryValue(L"launchcount", read));
  EXPECT_EQ(read, RegistryValue::Dword(2));
  // Case is ignored beyond ASCII too: the value was stored with a capital A umlaut and is asked
  // for with the small one.
  ASSERT_TRUE(same.QueryValue(L"\u00E4RGER", read));
  std::vector<std::wstring> names;
  ASSERT_TRUE(same.EnumValueNames(names));
  EXPECT_EQ(names, (std::vector<std::wstring>{L"LaunchCount", L"\u00C4rger"}));
}

TEST_F(RegistryTest, SubKeysAreListedInCreationOrder) {
  // Creating a path also creates its missing parents, so "sorvo" exists from here on. The returned
  // handle is dropped at once; the keys remain.
  Created(L"Software\\Velmora\\sorvo\\Launcher");
  Created(L"Software\\Velmora\\Launcher");
  Created(L"SOFTWARE\\VELMORA\\Sorvo");
  RegistryKey maker;
  ASSERT_TRUE(maker.Open(L"Software\\Velmora", reg::KEY_READ));
  std::vector<std::wstring> names;
  ASSERT_TRUE(maker.EnumSubKeyNames(names));
  // Alphabetical order would put Launcher first. The third path above names the existing sorvo key
  // in other case, so it neither adds an entry nor changes the spelling.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"sorvo", L"Launcher"}));

  // The right to query values does not include listing subkeys, so the call is refused although
  // the key is open.
  RegistryKey valuesOnly;
  ASSERT_TRUE(valuesOnly.Open(L"Software\\Velmora", reg::KEY_QUERY_VALUE));
  SystemError error;
  EXPECT_FALSE(valuesOnly.EnumSubKeyNames(names, &error));
  EXPECT_EQ(error.code, win32::ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, Failures) {
  SystemError error;
  RegistryValue read;
  RegistryKey key;
  EXPECT_FALSE(key.Open(L"Software\\Missing", reg::KEY_READ, &error));
  EXPECT_EQ(error.code, win32::ERROR_FILE_NOT_FOUND);
  // The failed Open left the key closed, which is reported as an invalid handle and not as a
  // missing value.
  EXPECT_FALSE(key.QueryValue(L"x", read, &error));
  EXPECT_EQ(error.code, win32::ERROR_INVALID_HANDLE);

  RegistryKey writable = Created(L"Software\\Sorvo");
  EXPECT_FALSE(writable.QueryValue(L"missing", read, &error));
  EXPECT_EQ(error.code, win32::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(writable.DeleteValue(L"missing", &error));
  EXPECT_EQ(error.code, win32::ERROR_FILE_NOT_FOUND);

  RegistryKey readOnly;
  ASSERT_TRUE(readOnly.Open(L"Software\\Sorvo", reg::KEY_READ));
  EXPECT_FALSE(readOnly.SetValue(L"x", RegistryValue::Dword(1), &error));
  EXPECT_EQ(error.code, win32::ERROR_ACCESS_DENIED);

  // Damages the file behind a key that is already open. The query has to notice, so it cannot be
  // answered from what was read when the key was opened.
  testing::WriteBytes(Config("velmora/registry.xml"), "<registry><key name=");
  EXPECT_FALSE(readOnly.QueryValue(L"x", read, &error));
  EXPECT_EQ(error.code, win32::ERROR_REGISTRY_CORRUPT);
}

TEST_F(RegistryTest, AHostileStoreIsRefusedAndADeepOneDoesNotGrow) {
  // Keys as deep as the limit allows: the file grows with the number of keys,
  // not with its square.
  std::wstring deep = L"Software";
  // "Software" is level 1 and the loop adds 253 more, which gives 254 levels. That depth is
  // accepted; the 255th, tried below, is refused.
  for (int level = 2; level <= 254; ++level) deep += L"\\k";
  RegistryKey key = Created(deep);
  ASSERT_TRUE(key.SetValue(L"v", RegistryValue::Dword(1)));
  const std::string file = ReadBytes(Config("velmora/registry.xml"));
  // With a single space of indentation per level, the opening tags alone would take 1 + 2 + ... +
  // 254 = 32385 bytes, far over the bound of 8000.
  EXPECT_EQ(file.find("\n "), std::string::npos);
  EXPECT_LT(file.size(), 8000u);

  SystemError error;
  RegistryKey tooDeep;
  EXPECT_FALSE(tooDeep.Create(deep + L"\\one-more", reg::KEY_WRITE, &error));
  EXPECT_EQ(error.code, win32::ERROR_INVALID_PARAMETER);

  // A store nested 30,000 levels deep is corrupt, not a stack overflow or
  // gigabytes of indentation on the next save.
  std::string hostile = "<registry>";
  for (int level = 0; level < 30000; ++level) hostile += "<key name=\"k\">";
  // Closes every key again, so the XML is well formed and its depth is the one thing wrong with
  // it.
  for (int level = 0; level < 30000; ++level) hostile += "</key>";
  testing::WriteBytes(Config("velmora/registry.xml"), hostile + "</registry>");
  RegistryKey reader;
  EXPECT_FALSE(reader.Open(L"Software", reg::KEY_READ, &error));
  EXPECT_EQ(error.code, win32::ERROR_REGISTRY_CORRUPT);
  // Create reports the unreadable store as well, instead of beginning a new one in its place.
  EXPECT_FALSE(RegistryKey().Create(L"Software\\Other", reg::KEY_WRITE, &error));
  EXPECT_EQ(error.code, win32::ERROR_REGISTRY_CORRUPT);
}

TEST_F(RegistryTest, ANewProfileHasTheRunKey) {
  RegistryKey run;
  EXPECT_TRUE(run.Open(kRunKeyPath, reg::KEY_READ));
  // Filled beforehand to show that listing replaces the vector's content even when the key has no
  // values.
  std::vector<std::wstring> names{L"stale"};
  ASSERT_TRUE(run.EnumValueNames(names));
  EXPECT_TRUE(names.empty());
}

TEST_F(RegistryTest, TheFileLiesInAPrivateFolder) {
  Created(L"Software\\Sorvo");
  struct stat info {};
  ASSERT_EQ(stat(Config("velmora").c_str(), &info), 0);
  // The mask drops the file type bits that stat also returns in st_mode.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(Config("velmora/registry.xml").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The test override, refused in a folder others may enter.
  const std::string elsewhere = temp_ / "elsewhere/registry.xml";
  testing::ScopedEnvironment file(kRegistryFileVariable, elsewhere);
  RegistryKey key;
  // The key exists in the default store, so this failure shows that the variable now selects
  // another file, one without that key.
  EXPECT_FALSE(key.Open(L"Software\\Sorvo", reg::KEY_READ));
  EXPECT_TRUE(Created(L"Software\\Sorvo").IsOpen());
  EXPECT_TRUE(std::filesystem::exists(elsewhere));
  // Lets group and others enter the folder. The same Open is then refused for access, although the
  // key has been created there.
  ASSERT_EQ(chmod((temp_ / "elsewhere").c_str(), 0755), 0);
  SystemError error;
  EXPECT_FALSE(key.Open(L"Software\\Sorvo", reg::KEY_READ, &error));
  EXPECT_EQ(error.code, win32::ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, RunKeyValuesBecomeAutostartEntries) {
  RegistryKey run;
  // Opened in lower case on purpose: the link to autostart entries must not depend on how the path
  // is spelled.
  ASSERT_TRUE(run.Open(L"software\\microsoft\\windows\\currentversion\\run", reg::KEY_READ | reg::KEY_WRITE));
  // The file name is the value name in lower case and percent-encoded: the space becomes %20 and
  // the parentheses %28 and %29.
  const std::string entry = Config("autostart/velmora-sorvo%20%281%29.desktop");
  ASSERT_TRUE(run.SetValue(L"Sorvo (1)", RegistryValue::Text(L"\"/opt/My Games/VelmoraGameUpdater.exe\"")));
  EXPECT_EQ(ReadBytes(entry),
            "[Desktop Entry]\nType=Application\nName=Sorvo (1)\nExec=\"/opt/My Games/VelmoraGameUpdater\"\n");
  // Another spelling of the name is the same value and the same entry.
  ASSERT_TRUE(run.SetValue(L"SORVO (1)", RegistryValue::Text(L"/opt/sorvo/VelmoraGameUpdater.exe -command sync")));
  EXPECT_EQ(ReadBytes(entry),
            "[Desktop Entry]\nType=Application\nName=SORVO (1)\nExec=\"/opt/sorvo/VelmoraGameUpdater\" \"-command\" "
            "\"sync\"\n");
  // A number is no command line, so the entry goes although the value itself stays.
  ASSERT_TRUE(run.SetValue(L"Sorvo (1)", RegistryValue::Dword(1)));
  EXPECT_FALSE(std::filesystem::exists(entry));
  ASSERT_TRUE(run.SetValue(L"Sorvo (1)", RegistryValue::Text(L"/x")));
  EXPECT_TRUE(std::filesystem::exists(entry));
  ASSERT_TRUE(run.DeleteValue(L"sorvo (1)"));
  EXPECT_FALSE(std::filesystem::exists(entry));
  // Other keys have no entries.
  Created(L"Software\\Sorvo").SetValue(L"Sorvo", RegistryValue::Text(L"/x"));
  EXPECT_FALSE(std::filesystem::exists(Config("autostart/velmora-sorvo.desktop")));
}

// Arguments are quoted one by one and a trailing .exe is dropped in any case. A percent sign is
// doubled, since it starts a field code in Exec lines. Backslashes are escaped twice, for the
// quoted argument and for the string value, so the one in C:\dir becomes four. Without a program
// name the line is empty.
TEST_F(RegistryTest, ExecLines) {
  const struct {
    const char* commandLine;
    const char* exec;
  } cases[] = {
      {"\"/opt/a b/Tray.EXE\"", "\"/opt/a b/Tray\""},
      {"/opt/tray.exe -x \"two words\"", "\"/opt/tray\" \"-x\" \"two words\""},
      {"/opt/tray 100% $HOME `id` C:\\dir", "\"/opt/tray\" \"100%%\" \"\\\\$HOME\" \"\\\\`id\\\\`\" \"C:\\\\\\\\dir\""},
      {"  ", ""},
      {"\"\" x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DesktopExecLine(c.commandLine), c.exec) << c.commandLine;
}

}  // namespace
}  // namespace zm::platform
