/*
 * Checks how the outcome of a shell launch is turned into text. Result fills a ShellExecuteInfo
 * with a shell code, which goes either straight to GetShellExecuteErrorText or, joined by a system
 * error, to FormatShellExecuteError.
 */
#include "Base/Errors/ShellExecuteError.h"

#include <gtest/gtest.h>

#include "Base/Errors/ErrorText.h"

namespace zm::utils {
namespace {

platform::ShellExecuteInfo Result(std::uint32_t code) {
  platform::ShellExecuteInfo info;
  info.hInstApp = code;
  return info;
}

TEST(ShellExecuteErrorTest, TheShellCodeIsExplained) {
  const struct {
    std::uint32_t code;
    const wchar_t* text;
  } cases[] = {
      {2, L"The specified file was not found."},
      {31, L"There is no application associated with the given file name extension"},
      {0, L""},
      {28, L""},
      {32, L"Success"},
      {33, L"Success"},
  };
  // Codes without a text of their own, such as 0 and 28, give an empty string.
  for (const auto& c : cases) EXPECT_EQ(GetShellExecuteErrorText(Result(c.code)), c.text) << c.code;
}

TEST(ShellExecuteErrorTest, ASystemErrorWinsOverTheShellCode) {
  EXPECT_EQ(FormatShellExecuteError(L"Failed to launch client", Result(2), static_cast<std::int32_t>(0x80070002u)),
            FormatErrorCode(L"Failed to launch client", static_cast<std::int32_t>(0x80070002u)));
  // With a system error of zero the shell code is reported: 31 appears as 0x0000001f.
  EXPECT_EQ(FormatShellExecuteError(L"Failed to start process", Result(31), 0),
            L"Failed to start process. Error(0x0000001f): There is no application associated with the given file "
            L"name extension");
}

}  // namespace
}  // namespace zm::utils
