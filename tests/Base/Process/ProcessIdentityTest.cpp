/*
 * Checks how a process names itself: the user it runs as, the user of its session, and a 40-digit
 * uid of the folder its program lies in. The uid is built in steps that are tested from the bottom
 * up: first the hash words and their rendering, then folder paths, then the real executable.
 * ProcessIdentity sits on top and keeps the answer of each query, so it is tested with counting
 * queries and a log recorder instead of the real system.
 */
#include "Base/Process/ProcessIdentity.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cwctype>
#include <filesystem>

#include "Base/Process/IdentityQueries.h"
#include "Base/Process/LocationUid.h"
#include "Base/Process/Sha1.h"
#include "support/RecordingLogSink.h"
#include "support/TempFolder.h"

namespace zm::utils {
namespace {

TEST(Sha1Test, RenderingDropsTheThirdWordAndDoublesTheFourth) {
  const struct {
    std::string bytes;
    // The words are the plain SHA-1 digest. The text rendered from them is not: for "abc" the word
    // BA3E2571 is missing and 7850C26C stands twice. The length stays 5 words of 8 digits, but the
    // result can't be compared with the output of other SHA-1 tools.
    std::array<std::uint32_t, 5> words;
    const char* rendered;
  } cases[] = {
      {"abc",
       {0xA9993E36, 0x4706816A, 0xBA3E2571, 0x7850C26C, 0x9CD0D89D},
       "A9993E364706816A7850C26C7850C26C9CD0D89D"},
      {"",
       {0xDA39A3EE, 0x5E6B4B0D, 0x3255BFEF, 0x95601890, 0xAFD80709},
       "DA39A3EE5E6B4B0D9560189095601890AFD80709"},
      {std::string("a\0b\0c\0", 6),
       {0x9F04F41A, 0x84851416, 0x2050E3D6, 0x8C1A7ABB, 0x441DC2B5},
       "9F04F41A848514168C1A7ABB8C1A7ABB441DC2B5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sha1Words(c.bytes.data(), c.bytes.size()), c.words) << c.rendered;
    EXPECT_EQ(Sha1Hex(c.bytes.data(), c.bytes.size()), c.rendered);
  }
}

TEST(LocationUidTest, OneFolderOneUid) {
  // This is the uid of the six bytes a, 0, b, 0, c, 0 from the test above. The path is therefore
  // hashed as two-byte little-endian characters, not as the four-byte wchar_t of Linux. With no
  // separator in it, the whole text is taken as the folder.
  EXPECT_EQ(LocationUidOfExecutable(L"abc"), L"9F04F41A848514168C1A7ABB8C1A7ABB441DC2B5");
  const struct {
    const wchar_t* first;
    const wchar_t* second;
    bool same;
  } cases[] = {
      // Letter case never matters.
      {L"/Games/Sorvo/SorvoLauncher.exe", L"/games/SORVO/other", true},
      // The folder ends before the last separator, which is not hashed.
      {L"/games/sorvo/", L"/games/sorvo/launcher", true},
      {L"abc/launcher", L"abc", true},
      {L"abc\\launcher", L"abc", true},
      // Separators inside the folder are hashed as written.
      {L"a/b\\launcher", L"a\\b\\launcher", false},
      {L"/games/sorvo/x", L"/games/sorvo2/x", false},
  };
  for (const auto& c : cases) {
    // Comparing the equality with the expected flag lets one loop check pairs that must agree as
    // well as pairs that must differ.
    EXPECT_EQ(LocationUidOfExecutable(c.first) == LocationUidOfExecutable(c.second), c.same)
        << String(c.first).ToUtf8() << " ~ " << String(c.second).ToUtf8();
  }
}

TEST(LocationUidTest, LinksAreResolved) {
  testing::TempFolder temp;
  std::filesystem::create_directory(temp.path() / "Real");
  // Only the folder and the link to it exist. No launcher file is created, so resolving the path
  // has to cope with a last part that is missing.
  std::filesystem::create_directory_symlink(temp.path() / "Real", temp.path() / "link");
  const String real((temp / "Real/launcher").c_str());
  EXPECT_EQ(LocationUidOfExecutable(String((temp / "link/launcher").c_str())), LocationUidOfExecutable(real));
  EXPECT_EQ(LocationUidOfExecutable(String((temp / "link/../Real/launcher").c_str())), LocationUidOfExecutable(real));
}

TEST(LocationUidTest, OwnExecutable) {
  String uid;
  ASSERT_EQ(GetOwnLocationUid(uid), win32::S_OK);
  // /proc/self/exe is the kernel's link to the running program, which gives the expected path
  // without relying on argv.
  const String self(std::filesystem::canonical("/proc/self/exe").string().c_str());
  EXPECT_EQ(uid, LocationUidOfExecutable(self));
  EXPECT_EQ(uid.size(), 40u);
  // Hex digits with no lower-case letter among them, the form Sha1Hex gives.
  for (const wchar_t c : uid) EXPECT_TRUE(std::iswxdigit(c) && !std::iswlower(c));
}

TEST(IdentityQueriesTest, ProcessUserIsTheEffectiveUserLowerCased) {
  String name;
  ASSERT_EQ(QueryProcessUserName(name), win32::S_OK);
  // The password entry of the effective user id is the reference, so a set-user-id start would
  // report the user whose rights apply.
  String expected(getpwuid(geteuid())->pw_name);
  EXPECT_EQ(name, expected.ToLower());
}

TEST(IdentityQueriesTest, SessionUserIsTheLoginNameElseTheProcessUser) {
  String name;
  ASSERT_EQ(QuerySessionUserName(name), win32::S_OK);
  char login[256] = {};
  // getlogin_r returns 0 only when it has filled in a name. Which branch runs depends on the
  // machine, and both expect a successful query.
  if (getlogin_r(login, sizeof login) == 0) {
    EXPECT_EQ(name, String(login).ToLower());
  } else {
    // Machines without a login record (CI containers, services).
    String process;
    ASSERT_EQ(QueryProcessUserName(process), win32::S_OK);
    EXPECT_EQ(name, process);
  }
}

TEST(ProcessIdentityTest, EachAnswerIsAskedOnceAndAFailureLoggedOnce) {
  testing::ScopedLogRecorder log;
  int asked[3] = {};
  // The queries are given in the order process user, session user, location uid. The counters
  // follow the same order.
  ProcessIdentity identity(ProcessIdentity::Queries{
      [&](String& out) {
        ++asked[0];
        out = L"alice";
        return win32::S_OK;
      },
      [&](String& out) {
        ++asked[1];
        // The failing query writes to its output before it returns the error. The getter must
        // still answer with an empty name, so a half-made result never gets out.
        out = L"partial";
        return win32::HResultFromWin32(win32::ERROR_NONE_MAPPED);
      },
      [&](String& out) {
        ++asked[2];
        out = L"9F04F41A848514168C1A7ABB8C1A7ABB441DC2B5";
        return win32::S_OK;
      },
  });
  // The second round has to be answered from memory, for the failed query too: the counters stay
  // at 1 and the warning isn't repeated.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(identity.GetProcessUser(), L"alice");
    EXPECT_EQ(identity.GetSessionUser(), L"");
    EXPECT_EQ(identity.GetLocationUid(), L"9F04F41A848514168C1A7ABB8C1A7ABB441DC2B5");
  }
  EXPECT_EQ(asked[0], 1);
  EXPECT_EQ(asked[1], 1);
  EXPECT_EQ(asked[2], 1);
  ASSERT_EQ(log.lines.size(), 1u);
  const std::wstring& line = log.lines[0];
  // 0x80070534 is the HRESULT form of Win32 error 1332 (0x534), ERROR_NONE_MAPPED.
  EXPECT_NE(line.find(L"WARNING:\tFailed to retrieve session user;. Error(0x80070534): No mapping between account "
                      L"names and security IDs was done.\r\n"),
            std::wstring::npos)
      << String(line).ToUtf8();
}

TEST(ProcessIdentityTest, TheProcessObjectIsShared) {
  EXPECT_EQ(&ProcessIdentity::Instance(), &ProcessIdentity::Instance());
  String uid;
  ASSERT_EQ(GetOwnLocationUid(uid), win32::S_OK);
  // The shared object asks the real queries, so its uid equals the one asked for directly.
  EXPECT_EQ(ProcessIdentity::Instance().GetLocationUid(), uid);
}

}  // namespace
}  // namespace zm::utils
