#pragma once
// Questions about files that change nothing: existence and kind, size, the
// volume that holds a path, version information, whole-file checksums, and
// the reading of a UTF-8 text file.

#include <cstdint>
#include <string>
#include <utility>

#include "Base/Text/String.h"

namespace zm::utils {

// Something exists at the path (a link counts as what it points to, or as a
// file when it points nowhere). Sizes are whole 64-bit sizes.
bool SysPathExists(const wchar_t* path, bool* isFolder = nullptr, std::uint64_t* size = nullptr);

// 0 and success false when the size cannot be read.
std::uint64_t GetFileSize64(const wchar_t* path, bool* success = nullptr);

// There are no short names here: the UTF-8 form of an existing path.
bool GetShortPathUtf8(const wchar_t* path, std::string& out);

// For a Windows-style path the drive root ("C:\"), upper-cased; for a native
// path the mount point of the file system that holds it.
String GetPathDriveRoot(const String& path);

// Version text ("%d.%d.%d.%d", default "unknown") and comment (default empty)
// of an executable built by us.
std::pair<String, String> GetFileVersionInfoText(const String& path);

enum ChecksumKind { CHECKSUM_ADLER32 = 0, CHECKSUM_CRC32 = 1 };

// Why a checksum is not one: its value alone cannot tell (0 is also the CRC
// of empty data, a read error leaves the checksum of the part read).
enum class ChecksumOutcome { Computed, OpenFailed, BadKind, Aborted, ReadFailed };

// A checksum and whether it is one; a result nobody looks at is a
// compile error.
struct [[nodiscard]] ChecksumResult {
  std::uint32_t value = 0;
  ChecksumOutcome outcome = ChecksumOutcome::OpenFailed;

  bool Computed() const { return outcome == ChecksumOutcome::Computed; }
};

// Progress: fraction done from 0 to 1; false aborts.
using ChecksumProgress = bool (*)(void* user, float fraction);

// Adler-32 or CRC-32 of the whole file, read in blocks of blockMiB MiB.
// Failures keep their values (0 for an open failure or an unknown kind,
// 0xFFFFFFFF when aborted, the checksum of the data read so far after a read
// error) and say which they are in the outcome.
ChecksumResult ComputeFileChecksum(const wchar_t* path, int kind, std::uint32_t blockMiB, ChecksumProgress progress,
                                   void* user);
// The same over a file the caller opened (it stays open), from its current
// position; a negative descriptor counts as an open failure.
ChecksumResult ComputeDescriptorChecksum(int fd, int kind, std::uint32_t blockMiB, ChecksumProgress progress,
                                         void* user);

// "<span class=\"ui-dialog-path\">path</span>" for the page's dialogs.
String MakeUiPathSpan(const String& path);

// The file's text; a UTF-8 byte-order mark is skipped and malformed bytes
// become U+FFFD. Raises zm::SysException (never its file-operation kind).
void ReadUtf8File(const String& path, String* out);

}  // namespace zm::utils
