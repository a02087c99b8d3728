#pragma once
// errno is translated into the Windows error vocabulary exactly once, here.
// The text of an error is the C library's text of the errno that caused it;
// a code that did not come from errno gets the text of its closest errno.

#include <cstdint>
#include <string>
#include <utility>

namespace zm::platform {

// A failed system call: the Windows code the rest of the system reasons about,
// and the text of the original cause (UTF-8, no trailing line break).
struct SystemError {
  std::uint32_t code = 0;
  std::string text;

  // Captures an errno value at the failing call; never read errno later.
  static SystemError FromErrno(int errnum);
  // A Windows error code (or HRESULT) produced by our own code.
  static SystemError FromCode(std::uint32_t code);
};

// For functions that answer false and give the reason where the caller asks
// for it: stores value in *error (when given) and answers false.
inline bool Fail(SystemError* error, SystemError value) {
  if (error) *error = std::move(value);
  return false;
}

// The Windows error code for an errno value. ENOENT maps to "file not found";
// callers that know a folder of the path is missing use ERROR_PATH_NOT_FOUND.
std::uint32_t Win32FromErrno(int errnum);

// The text of a Windows error code or HRESULT (one of the Windows facility,
// 0x8007xxxx, has the text of its Windows code); empty when there is none.
std::string SystemErrorText(std::uint32_t code);

// strerror_r of an errno value, as UTF-8.
std::string ErrnoText(int errnum);

}  // namespace zm::platform
