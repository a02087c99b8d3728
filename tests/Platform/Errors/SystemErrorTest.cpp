/*
 * Checks the mapping from errno values to Windows error codes, the texts those codes give, and the
 * wrapping of codes as HRESULTs. The mapping loses detail, since several errno values share a
 * code, so the tests look at code and text separately.
 */
#include "Platform/Errors/SystemError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "Platform/Errors/WindowsErrors.h"

namespace zm::platform {
namespace {

TEST(SystemErrorTest, ErrnoMapsToTheWindowsVocabulary) {
  const struct {
    int errnum;
    std::uint32_t code;
  } cases[] = {
      {0, 0},           {ENOENT, 2},  {ENOTDIR, 3},   {EACCES, 5},   {EPERM, 5},
      {EBUSY, 32},      {ETXTBSY, 32}, {EINVAL, 87},  {ENOSPC, 112}, {EEXIST, 183},
      {ENAMETOOLONG, 206}, {ENOTEMPTY, 145}, {EXDEV, 17}, {EROFS, 19},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Win32FromErrno(c.errnum), c.code) << std::strerror(c.errnum);
  }
  // An errno outside the table still gives an error code, so a failure never turns into 0, which
  // stands for success.
  EXPECT_EQ(Win32FromErrno(EHWPOISON), win32::ERROR_INTERNAL_ERROR);
}

TEST(SystemErrorTest, TextComesFromTheOriginalErrno) {
  // EPERM and EACCES share a code; the error keeps the text of its own cause.
  const SystemError perm = SystemError::FromErrno(EPERM);
  EXPECT_EQ(perm.code, 5u);
  EXPECT_EQ(perm.text, std::strerror(EPERM));
  EXPECT_EQ(SystemError::FromErrno(EACCES).text, std::strerror(EACCES));
}

TEST(SystemErrorTest, CodesHaveTextsOfTheirClosestCause) {
  // A bare code no longer knows its errno, so 5 reads as EACCES here even if EPERM caused it.
  EXPECT_EQ(SystemErrorText(2), std::strerror(ENOENT));
  EXPECT_EQ(SystemErrorText(5), std::strerror(EACCES));
  EXPECT_EQ(SystemErrorText(static_cast<std::uint32_t>(win32::E_FAIL)), "Unspecified error");
  EXPECT_EQ(SystemErrorText(win32::WAIT_TIMEOUT), "The wait operation timed out.");
  EXPECT_EQ(SystemErrorText(0xDEADu), "");
  // HRESULTs of the Windows facility speak for their Windows code.
  EXPECT_EQ(SystemErrorText(0x80070005u), std::strerror(EACCES));
  // The low 16 bits hold the Windows code: 0x0102 is 258, WAIT_TIMEOUT. In the last case 0x1234
  // has no text, so the answer is empty.
  EXPECT_EQ(SystemErrorText(0x80070102u), "The wait operation timed out.");
  EXPECT_EQ(SystemError::FromCode(0x80070002u).text, std::strerror(ENOENT));
  EXPECT_EQ(SystemErrorText(0x80071234u), "");
}

TEST(SystemErrorTest, HResultFromWin32) {
  EXPECT_EQ(win32::HResultFromWin32(5), win32::E_ACCESSDENIED);
  EXPECT_EQ(win32::HResultFromWin32(0), win32::S_OK);
  // A value that is already a failed HRESULT passes through unchanged instead of being wrapped a
  // second time.
  EXPECT_EQ(win32::HResultFromWin32(static_cast<std::uint32_t>(win32::E_FAIL)), win32::E_FAIL);
}

}  // namespace
}  // namespace zm::platform
