/*
 * Pins the exact texts used to show and log settings, and the strict number parsing beside them.
 * LogCapture collects the output, which makes it possible to check that a value is corrected
 * silently in one case and with a warning in another.
 */
#include "Content/Config/ConfigTexts.h"
#include "Base/Text/NumberText.h"

#include <gtest/gtest.h>

#include "support/LogCapture.h"

namespace zm::utils {
namespace {

TEST(ConfigTextsTest, AutoUpdateTexts) {
  EXPECT_EQ(AutoUpdateTypeToString(0), L"default-disabled(0)");
  EXPECT_EQ(AutoUpdateTypeToString(2), L"install(2)");
  EXPECT_EQ(AutoUpdateTypeToString(4), L"invalid(4)");
  EXPECT_EQ(AutoUpdateTypeToString(9), L"invalid(9)");
  testing::LogCapture log;
  // The display flag comes first and the update type second, the reverse of their order in the
  // logged line.
  LogAutoUpdateSettings(1, 0, 14400, 14400);
  EXPECT_TRUE(log.Has(L"\t\tAuto update settings: default-disabled(0); display(1); check period: 14400 sec; install "
                      L"period: 14400 sec\r\n"));
  LogSpeedLimit(0);
  LogSpeedLimit(1024);
  EXPECT_TRUE(log.Has(L"\t\tDownload speed is unlimited\r\n"));
  EXPECT_TRUE(log.Has(L"\t\tDownload speed is explicitly limited to 1.00KB/s\r\n"));
}

TEST(ConfigTextsTest, Sizes) {
  EXPECT_EQ(FormatSize(1536), L"1.50KB");
  EXPECT_EQ(FormatSize(3145728, L"/s"), L"3.00MB/s");
  EXPECT_EQ(FormatSize(0), L"0.00KB");
  // Kilobytes are used up to the last byte below 1048576, so 1048575 / 1024 = 1023.999 rounds to
  // 1024.00KB instead of moving on to 1.00MB.
  EXPECT_EQ(FormatSize(1048575), L"1024.00KB");
  EXPECT_EQ(FormatSize(1048576), L"1.00MB");
}

TEST(ConfigTextsTest, WindowScaling) {
  EXPECT_EQ(ScalingToPercentText(0), L"100%");
  EXPECT_EQ(ScalingToPercentText(3), L"150%");
  testing::LogCapture log;
  EXPECT_EQ(ParseWindowScaling(L"3"), WINDOW_SCALING_150);
  // An integer outside the known scalings falls back to 100% without a message.
  EXPECT_EQ(ParseWindowScaling(L"7"), WINDOW_SCALING_100);
  EXPECT_EQ(ParseWindowScaling(L"-1"), WINDOW_SCALING_100);
  EXPECT_TRUE(log.Lines().empty());
  // Text that is not wholly an integer warns, and so does a number too large for one.
  for (const wchar_t* bad : {L" 3", L"3x", L"", L"99999999999"}) {
    log.Clear();
    EXPECT_EQ(ParseWindowScaling(bad), WINDOW_SCALING_100) << bad;
    EXPECT_TRUE(log.Has(L"WARNING:\tScaling is not integer, scaling resetted to default value\r\n")) << bad;
  }
}

TEST(ConfigTextsTest, DuplicatesAndIntegers) {
  // The first occurrence keeps its place, and case matters: "EN" is not a duplicate of "en".
  std::vector<String> langs = {L"en", L"ru", L"en", L"de", L"ru", L"EN"};
  RemoveDuplicateTexts(langs);
  EXPECT_EQ(langs, (std::vector<String>{L"en", L"ru", L"de", L"EN"}));
  std::int32_t value = 0;
  EXPECT_TRUE(ParseInt32(L"-2147483648", value));
  // Written as a subtraction because 2147483648 does not fit an int literal.
  EXPECT_EQ(value, -2147483647 - 1);
  EXPECT_TRUE(ParseInt32(L"+42", value));
  EXPECT_EQ(value, 42);
  for (const wchar_t* bad : {L"2147483648", L"", L"-", L"4 ", L"0x10", L"1.5"}) EXPECT_FALSE(ParseInt32(bad, value)) << bad;
}

}  // namespace
}  // namespace zm::utils
