/*
 * Translates errno values into Windows codes and finds a text for either kind. One table of errno
 * and code pairs is read in both directions, and the first matching row wins each time, so
 * reordering rows changes results. A second table holds fixed texts and is searched before the
 * errno rows. SystemError's two factories combine these lookups into a code with its text.
 */
#include "Platform/Errors/SystemError.h"

#include <cerrno>
#include <cstring>

#include "Platform/Errors/WindowsErrors.h"

namespace zm::platform {
namespace {

// Both columns repeat. EEXIST has two rows and yields ERROR_ALREADY_EXISTS, the earlier one; the
// row with ERROR_FILE_EXISTS only serves the way back, from code 80 to a text.
struct ErrnoMapping {
  int errnum;
  std::uint32_t code;
};

// The first row for a code is the errno whose text describes that code.
constexpr ErrnoMapping kErrnoMap[] = {
    {ENOENT, win32::ERROR_FILE_NOT_FOUND},
    {ENOENT, win32::ERROR_PATH_NOT_FOUND},
    {ENOTDIR, win32::ERROR_PATH_NOT_FOUND},
    {EACCES, win32::ERROR_ACCESS_DENIED},
    {EPERM, win32::ERROR_ACCESS_DENIED},
    {EISDIR, win32::ERROR_ACCESS_DENIED},
    {EBUSY, win32::ERROR_SHARING_VIOLATION},
    {ETXTBSY, win32::ERROR_SHARING_VIOLATION},
    {EINVAL, win32::ERROR_INVALID_PARAMETER},
    {ESRCH, win32::ERROR_INVALID_PARAMETER},
    {ENOSPC, win32::ERROR_DISK_FULL},
    {EDQUOT, win32::ERROR_DISK_QUOTA_EXCEEDED},
    {EEXIST, win32::ERROR_ALREADY_EXISTS},
    {EEXIST, win32::ERROR_FILE_EXISTS},
    {ENAMETOOLONG, win32::ERROR_FILENAME_EXCED_RANGE},
    {EBADF, win32::ERROR_INVALID_HANDLE},
    {ENOMEM, win32::ERROR_NOT_ENOUGH_MEMORY},
    {EMFILE, win32::ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, win32::ERROR_TOO_MANY_OPEN_FILES},
    {EIO, win32::ERROR_IO_DEVICE},
    {EROFS, win32::ERROR_WRITE_PROTECT},
    {EXDEV, win32::ERROR_NOT_SAME_DEVICE},
    {ENOTEMPTY, win32::ERROR_DIR_NOT_EMPTY},
    {EAGAIN, win32::ERROR_BUSY},
    {EINTR, win32::ERROR_OPERATION_ABORTED},
    {ETIMEDOUT, win32::ERROR_TIMEOUT},
    {ECONNREFUSED, win32::ERROR_CONNECTION_REFUSED},
    {ECONNRESET, win32::WSAECONNRESET},
    {ENETUNREACH, win32::ERROR_NETWORK_UNREACHABLE},
    {EHOSTUNREACH, win32::ERROR_HOST_UNREACHABLE},
    {ENOTSUP, win32::ERROR_NOT_SUPPORTED},
    {ENOSYS, win32::ERROR_NOT_SUPPORTED},
    {ECANCELED, win32::ERROR_CANCELLED},
    {EPIPE, win32::ERROR_BROKEN_PIPE},
    {ECHILD, win32::ERROR_WAIT_NO_CHILDREN},
    {ENOEXEC, win32::ERROR_BAD_EXE_FORMAT},
    {EFBIG, win32::ERROR_FILE_TOO_LARGE},
    {EFAULT, win32::ERROR_INVALID_ADDRESS},
    {EDEADLK, win32::ERROR_POSSIBLE_DEADLOCK},
    {ENODEV, win32::ERROR_INVALID_DRIVE},
    {ELOOP, win32::ERROR_CANT_RESOLVE_FILENAME},
};

// text points to a string literal, so rows own nothing. A code listed here hides the errno text it
// might also have in kErrnoMap.
struct CodeText {
  std::uint32_t code;
  const char* text;
};

// Codes that no errno stands for.
constexpr CodeText kOwnTexts[] = {
    {win32::ERROR_SUCCESS, "The operation completed successfully."},
    {win32::ERROR_INVALID_DATA, "The data is invalid."},
    {win32::ERROR_HANDLE_EOF, "Reached the end of the file."},
    {win32::ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {win32::ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {win32::ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {win32::ERROR_MORE_DATA, "More data is available."},
    {win32::WAIT_TIMEOUT, "The wait operation timed out."},
    {win32::ERROR_NO_MORE_ITEMS, "No more data is available."},
    {win32::ERROR_NOT_OWNER, "Attempt to release mutex not owned by caller."},
    {win32::ERROR_REGISTRY_CORRUPT, "The configuration registry database is corrupt."},
    {win32::ERROR_ELEVATION_REQUIRED, "The requested operation requires elevation."},
    {win32::ERROR_NONE_MAPPED, "No mapping between account names and security IDs was done."},
    {win32::ERROR_INTERNAL_ERROR, "An internal error occurred."},
    {win32::EPT_S_NOT_REGISTERED, "There are no more endpoints available from the endpoint mapper."},
    {win32::ERROR_NOT_FOUND, "Element not found."},
    {static_cast<std::uint32_t>(win32::E_NOTIMPL), "Not implemented"},
    {static_cast<std::uint32_t>(win32::E_POINTER), "Invalid pointer"},
    {static_cast<std::uint32_t>(win32::E_ABORT), "Operation aborted"},
    {static_cast<std::uint32_t>(win32::E_FAIL), "Unspecified error"},
    {static_cast<std::uint32_t>(win32::E_UNEXPECTED), "Catastrophic failure"},
};

}  // namespace

std::string ErrnoText(int errnum) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(errnum, buffer, sizeof buffer);
  return text ? std::string(text) : std::string();
}

// Scans from the top, so ENOENT gives 2 and not 3. An errno without a row becomes
// ERROR_INTERNAL_ERROR (1359), never success.
std::uint32_t Win32FromErrno(int errnum) {
  // Zero has no row in the table and would otherwise come out as an internal error.
  if (errnum == 0) return win32::ERROR_SUCCESS;
  for (const auto& row : kErrnoMap) {
    if (row.errnum == errnum) return row.code;
  }
  return win32::ERROR_INTERNAL_ERROR;
}

// For example, 0x80070005 is reduced to 5, which has no fixed text, so the EACCES row supplies the
// C library's text. E_FAIL (0x80004005) has another facility, keeps all its bits and is matched
// whole in kOwnTexts.
std::string SystemErrorText(std::uint32_t code) {
  // An HRESULT of the Windows facility says what its Windows code says.
  if ((code & 0xFFFF0000u) == (0x80000000u | (win32::FACILITY_WIN32 << 16))) code &= 0xFFFFu;
  for (const auto& row : kOwnTexts) {
    if (row.code == code) return row.text;
  }
  // Code 5 has rows for EACCES, EPERM and EISDIR; the first decides the text.
  for (const auto& row : kErrnoMap) {
    if (row.code == code) return ErrnoText(row.errnum);
  }
  // A code in neither table, such as ERROR_LOCK_VIOLATION, ends here, so callers must expect an
  // empty text.
  return std::string();
}

// The text comes from errnum, not from the mapped code, so causes that share a code stay
// distinguishable: EPERM and EACCES both give 5, each with its own text. An errno without a row
// also keeps its own text beside code 1359.
SystemError SystemError::FromErrno(int errnum) {
  return SystemError{Win32FromErrno(errnum), ErrnoText(errnum)};
}

// The code is stored as given: an HRESULT such as 0x80070005 is shortened only for the text
// lookup, not in the result.
SystemError SystemError::FromCode(std::uint32_t code) {
  return SystemError{code, SystemErrorText(code)};
}

}  // namespace zm::platform
