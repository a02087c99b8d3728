/*
 * Defines Windows error numbers in two forms, unsigned codes and signed HRESULTs, with the
 * conversion from the first to the second. An HRESULT carries failure in its top bit, so its sign
 * alone tells success from failure.
 */
#pragma once
// The Windows error vocabulary the programs speak in logs, exit codes and
// alerts. Only the codes this code base produces or tests for are listed.

#include <cstdint>

namespace zm::win32 {

constexpr std::uint32_t ERROR_SUCCESS = 0;
constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr std::uint32_t ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr std::uint32_t ERROR_INVALID_DATA = 13;
constexpr std::uint32_t ERROR_INVALID_DRIVE = 15;
constexpr std::uint32_t ERROR_NOT_SAME_DEVICE = 17;
constexpr std::uint32_t ERROR_WRITE_PROTECT = 19;
constexpr std::uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr std::uint32_t ERROR_LOCK_VIOLATION = 33;
constexpr std::uint32_t ERROR_HANDLE_EOF = 38;
constexpr std::uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr std::uint32_t ERROR_FILE_EXISTS = 80;
constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr std::uint32_t ERROR_BROKEN_PIPE = 109;
constexpr std::uint32_t ERROR_DISK_FULL = 112;
constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr std::uint32_t ERROR_MOD_NOT_FOUND = 126;
constexpr std::uint32_t ERROR_PROC_NOT_FOUND = 127;
constexpr std::uint32_t ERROR_WAIT_NO_CHILDREN = 128;
constexpr std::uint32_t ERROR_DIR_NOT_EMPTY = 145;
constexpr std::uint32_t ERROR_BUSY = 170;
// EEXIST translates to this code, not to ERROR_FILE_EXISTS (80), so a test for an existing file
// after an errno failure must look for 183.
constexpr std::uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr std::uint32_t ERROR_BAD_EXE_FORMAT = 193;
constexpr std::uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr std::uint32_t ERROR_FILE_TOO_LARGE = 223;
constexpr std::uint32_t ERROR_MORE_DATA = 234;
constexpr std::uint32_t ERROR_NO_MORE_ITEMS = 259;
// Distinct from ERROR_TIMEOUT (1460), which is what ETIMEDOUT translates to; a test for one does
// not catch the other.
constexpr std::uint32_t WAIT_TIMEOUT = 258;
constexpr std::uint32_t ERROR_NOT_OWNER = 288;
constexpr std::uint32_t ERROR_INVALID_ADDRESS = 487;
constexpr std::uint32_t ERROR_ELEVATION_REQUIRED = 740;
constexpr std::uint32_t ERROR_OPERATION_ABORTED = 995;
constexpr std::uint32_t ERROR_REGISTRY_CORRUPT = 1015;
constexpr std::uint32_t ERROR_IO_DEVICE = 1117;
constexpr std::uint32_t ERROR_POSSIBLE_DEADLOCK = 1131;
constexpr std::uint32_t ERROR_NOT_FOUND = 1168;
constexpr std::uint32_t ERROR_CANCELLED = 1223;
constexpr std::uint32_t ERROR_REQUEST_ABORTED = 1235;
constexpr std::uint32_t ERROR_CONNECTION_REFUSED = 1225;
constexpr std::uint32_t ERROR_NETWORK_UNREACHABLE = 1231;
constexpr std::uint32_t ERROR_HOST_UNREACHABLE = 1232;
constexpr std::uint32_t ERROR_DISK_QUOTA_EXCEEDED = 1295;
constexpr std::uint32_t ERROR_NONE_MAPPED = 1332;
constexpr std::uint32_t ERROR_INTERNAL_ERROR = 1359;
constexpr std::uint32_t ERROR_TIMEOUT = 1460;
constexpr std::uint32_t EPT_S_NOT_REGISTERED = 1753;
constexpr std::uint32_t ERROR_CANT_RESOLVE_FILENAME = 1921;
constexpr std::uint32_t WSAECONNRESET = 10054;

using HRESULT = std::int32_t;

constexpr HRESULT S_OK = 0;
// Counts as success although it is not zero, so test results with Succeeded() rather than by
// comparing with S_OK.
constexpr HRESULT S_FALSE = 1;
// The literal does not fit a signed 32-bit integer; the cast keeps the bits and makes the value
// negative, here -2147467263.
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
// The same value as HResultFromWin32(ERROR_ACCESS_DENIED): 0x8007 in the upper half, 5 in the
// lower.
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
// The low half is 14, so this differs from HResultFromWin32(ERROR_NOT_ENOUGH_MEMORY), which is
// 0x80070008.
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

constexpr std::uint32_t FACILITY_WIN32 = 7;

// Windows' HRESULT_FROM_WIN32: codes that already look like HRESULTs pass through.
constexpr HRESULT HResultFromWin32(std::uint32_t code) {
  // The signed view is negative when the top bit is set, so 0x80004005 passes unchanged and
  // converting twice does no harm; 0 passes as S_OK. Otherwise 2 becomes 0x80070002. Only the low
  // 16 bits of a positive code survive.
  return static_cast<std::int32_t>(code) <= 0
             ? static_cast<HRESULT>(code)
             : static_cast<HRESULT>((code & 0x0000FFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u);
}

constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

}  // namespace zm::win32
