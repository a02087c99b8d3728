// Which addresses the launcher hands to the desktop's opener, and that the
// others are refused.

#include <gtest/gtest.h>

#include "Launcher/System/UrlOpener.h"
#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace {

using zm::String;
using namespace zm::utils;

TEST(UrlOpenerTest, OnlyWebAndMailAddressesAreHandedOver) {
  // The scheme decides, in either case of letters, but a line break refuses even an https address.
  const struct {
    const wchar_t* url;
    bool opened;
  } cases[] = {
      {L"http://example.org/", true},
      {L"HTTPS://example.org/a?b=c", true},
      {L"mailto:support@example.org", true},
      {L"file:///etc/passwd", false},
      {L"/usr/bin/xterm", false},
      {L"javascript:alert(1)", false},
      {L"res://SorvoLauncher/htm/x", false},
      {L"steam://run/1", false},
      {L"https://example.org/\n-e", false},
      {L"", false},
  };
  zm::testing::TempFolder folder;
  const std::string record = (folder / "opened").string();
  // Set before the first call: the addresses handed over then land in this file, one per line.
  zm::testing::ScopedEnvironment recorder(kOpenerRecordVariable, record);
  zm::testing::LogCapture log;
  std::string expected;
  for (const auto& c : cases) {
    EXPECT_EQ(IsOpenableUrl(c.url), c.opened) << String(c.url).ToUtf8();
    EXPECT_EQ(OpenInSystemBrowser(c.url), c.opened) << String(c.url).ToUtf8();
    if (c.opened) expected += String(c.url).ToUtf8() + "\n";
  }
  // Compares order and spelling too, so "HTTPS" must arrive in capitals as given.
  EXPECT_EQ(zm::testing::ReadBytes(record), expected);
  // One line for each of the seven refused rows. Both functions see every row, so IsOpenableUrl
  // must refuse without logging, or the count would be higher.
  EXPECT_EQ(log.Count(L"Refused to open"), 7);
}

}  // namespace
