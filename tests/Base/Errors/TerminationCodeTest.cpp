/*
 * Pins down how a termination word packs a marker, a result, a mode and a reason, and how these
 * are read back, changed and put into text. Words are either taken whole through SetCode or built
 * field by field, and no setter may disturb its neighbours.
 */
#include "Base/Errors/TerminationCode.h"

#include <gtest/gtest.h>

namespace zm::utils {
namespace {

TEST(TerminationCodeTest, RendersEveryWord) {
  const struct {
    std::uint32_t word;
    // A top byte of 2 or 0xC0 makes the word invalid, and reason and mode then both read as 1.
    bool valid;
    // The reason lies below bit 6 and the mode starts there: 0x91 is 0x80 + 0x11, so mode 2 and
    // reason 17. Reason 23 (0x17) reads as 1, while 12 stays 12 although its name is unknown.
    std::uint32_t reason;
    std::uint32_t mode;
    // A mode or reason of zero is left out of the text.
    const wchar_t* text;
  } cases[] = {
      {0x010C8091, true, 17, 2, L"Mode: check updates; Reason: operation finished; Code: 0x010C8091"},
      {0x01000006, true, 6, 0, L"Reason: close after unhandled exception occurred; Code: 0x01000006"},
      {0x00000000, true, 0, 0, L"Code: 0x00000000"},
      {0x00000001, true, 1, 0, L"Reason: unknown; Code: 0x00000001"},
      {0xC0000005, false, 1, 1, L"Unexpected code: 0xC0000005"},
      {0x02000011, false, 1, 1, L"Unexpected code: 0x02000011"},
      {0x0100000C, true, 12, 0, L"Reason: unknown; Code: 0x0100000C"},
      {0x01000017, true, 1, 0, L"Reason: unknown; Code: 0x01000017"},
      {0x010000D0, true, 16, 3, L"Mode: background; Reason: other app is running; Code: 0x010000D0"},
      {0x01000140, true, 0, 1, L"Mode: unknown; Code: 0x01000140"},
  };
  for (const auto& c : cases) {
    TerminationCode code;
    code.SetCode(c.word);
    EXPECT_EQ(code.IsValid(), c.valid) << std::hex << c.word;
    EXPECT_EQ(code.GetReason(), c.reason) << std::hex << c.word;
    EXPECT_EQ(code.GetMode(), c.mode) << std::hex << c.word;
    EXPECT_EQ(code.ToString(), c.text);
  }
}

TEST(TerminationCodeTest, BuildingAWord) {
  EXPECT_EQ(TerminationCode(CR_FAIL_DURING_INITIALIZATION).GetCode(), 0x01000009u);
  TerminationCode code;
  code.Init(CM_CHECK_UPDATES, CR_OPERATION_CANCELED);
  code.SetResult(kCheckResultStarted);
  EXPECT_EQ(code.GetResult(), 300u);
  // 4096 needs a thirteenth bit and reads back as 0.
  code.SetResult(4096);
  EXPECT_EQ(code.GetResult(), 0u);
  // 65 is 0x41, whose bit 6 belongs to the mode; the mode must still be 2 afterwards.
  code.SetReason(65);
  EXPECT_EQ(code.GetReason(), 1u);
  EXPECT_EQ(code.GetMode(), 2u);
  EXPECT_EQ(code.GetMarker(), 1u);

  TerminationCode foreign;
  foreign.SetCode(0x02000011);
  EXPECT_EQ(foreign.Normalized(), 1u);
  EXPECT_EQ(foreign.GetResult(), 0u);
}

TEST(TerminationCodeTest, NamesAndSwitches) {
  EXPECT_EQ(GetCloseReasonName(9), L"fail during initialization");
  EXPECT_EQ(GetCloseReasonName(10), L"unknown");
  EXPECT_EQ(GetCloseReasonName(99), L"unknown");
  EXPECT_EQ(GetCallerModeName(4), L"open ports");
  EXPECT_EQ(GetCallerModeName(5), L"unknown");
  EXPECT_EQ(GetCallerModeSwitch(0), L"");
  EXPECT_EQ(GetCallerModeSwitch(1), L"unknown");
  EXPECT_EQ(GetCallerModeSwitch(2), L"-check_updates");
  EXPECT_EQ(GetCallerModeSwitch(3), L"-background");
  EXPECT_EQ(GetCallerModeSwitch(4), L"-openports");
  EXPECT_EQ(GetCallerModeSwitch(7), L"unknown");
}

}  // namespace
}  // namespace zm::utils
