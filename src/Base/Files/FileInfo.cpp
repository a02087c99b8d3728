/*
 * Answers questions about paths, computes file checksums and reads UTF-8 text. ComputeFileChecksum
 * opens the file and leaves the work to ComputeDescriptorChecksum, which gives large files to
 * ChecksumReadAhead when the drive allows more than one thread and otherwise reads and sums on the
 * calling thread. Checksum failures come back as outcomes, whereas ReadUtf8File throws.
 */
#include "Base/Files/FileInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Base/Errors/Exception.h"
#include "Base/Files/Checksum.h"
#include "Base/Files/ChecksumReadAhead.h"
#include "Base/Files/IoBuffer.h"
#include "Base/Files/NativePath.h"
#include "Platform/Text/Utf8.h"
#include "Base/System/VersionInfo.h"
#include "Base/Files/WholeFile.h"

namespace zm::utils {
namespace {

// Small enough to stay in the core's cache between the read and the sum.
constexpr std::uint64_t kChecksumPiece = 512 << 10;
// From this size the parts of a file are read and summed on several
// threads at once; below it starting them costs more than it brings.
constexpr std::uint64_t kReadAheadFrom = 16 << 20;

}  // namespace

bool SysPathExists(const wchar_t* path, bool* isFolder, std::uint64_t* size) {
  String text(path);
  if (text.empty()) return false;
  // With a trailing slash, stat would fail on a plain file. A path of just "/" becomes empty here
  // and is put back as the root below.
  if (text.back() == L'\\' || text.back() == L'/') text.pop_back();
  const std::string native = text.empty() ? std::string("/") : text.ToUtf8();
  struct stat info {};
  // stat follows links; the second try with lstat lets a link whose target is gone still count as
  // existing, with size 0.
  if (::stat(native.c_str(), &info) != 0 && ::lstat(native.c_str(), &info) != 0) return false;
  const bool folder = S_ISDIR(info.st_mode);
  if (isFolder) *isFolder = folder;
  if (!folder && size) *size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
  return true;
}

std::uint64_t GetFileSize64(const wchar_t* path, bool* success) {
  struct stat info {};
  const bool ok = ::stat(ToNativePath(path).c_str(), &info) == 0;
  if (success) *success = ok;
  return ok ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// Hands back the path itself in UTF-8 once lstat finds an entry there; on failure out keeps its
// old value.
bool GetShortPathUtf8(const wchar_t* path, std::string& out) {
  const String text(path);
  struct stat info {};
  if (text.empty() || ::lstat(text.ToUtf8().c_str(), &info) != 0) return false;
  out = text.ToUtf8();
  return true;
}

String GetPathDriveRoot(const String& path) {
  const auto colon = path.find(L":\\");
  if (colon != String::npos) {
    // In "\\?\C:\Game" the colon is at 5, so the root starts at 4; in "C:\Game" it starts at 0.
    // Both give "C:\".
    String root = colon == 5 ? path.substr(4, 3) : path.substr(0, 3);
    return root.ToUpper();
  }
  // The nearest existing folder, then up while the device stays the same.
  std::string current = ToNativePath(path);
  struct stat info {};
  while (!current.empty() && current != "/" && ::stat(current.c_str(), &info) != 0) current = FolderPart(current);
  // The loop above stops at "/" without calling stat, so info is filled here for the device
  // comparison that follows.
  if (current.empty() || ::stat(current.c_str(), &info) != 0) return L"/";
  // A parent on another device means that current is a mount point: with a disk mounted at
  // /mnt/data, "/mnt/data/game" gives "/mnt/data".
  while (current != "/") {
    std::string parent = FolderPart(current);
    if (parent.empty()) parent = "/";
    struct stat above {};
    if (::stat(parent.c_str(), &above) != 0 || above.st_dev != info.st_dev) break;
    current = parent;
  }
  return FromNativePath(current);
}

std::pair<String, String> GetFileVersionInfoText(const String& path) {
  std::pair<String, String> result(L"unknown", String());
  VersionInfo info;
  if (!ReadVersionInfo(path.ToUtf8(), info)) return result;
  result.first = String::Format(L"%d.%d.%d.%d", info.major, info.minor, info.patch, info.build);
  result.second = String(info.comment.c_str());
  return result;
}

ChecksumResult ComputeFileChecksum(const wchar_t* path, int kind, std::uint32_t blockMiB, ChecksumProgress progress,
                                   void* user) {
  const int fd = ::open(ToNativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ChecksumResult{0, ChecksumOutcome::OpenFailed};
  const ChecksumResult result = ComputeDescriptorChecksum(fd, kind, blockMiB, progress, user);
  ::close(fd);
  return result;
}

ChecksumResult ComputeDescriptorChecksum(int fd, int kind, std::uint32_t blockMiB, ChecksumProgress progress,
                                         void* user) {
  auto finish = [](ChecksumOutcome how, std::uint32_t value) { return ChecksumResult{value, how}; };
  if (fd < 0) return finish(ChecksumOutcome::OpenFailed, 0);
  if (kind != CHECKSUM_ADLER32 && kind != CHECKSUM_CRC32) return finish(ChecksumOutcome::BadKind, 0);
  struct stat info {};
  // If fstat fails, the size counts as 0: the file is then read by the loop below, and progress is
  // reported as 1.
  const std::uint64_t total = ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  if (total >= kReadAheadFrom && ChecksumReadAhead::WorkersForDrive() > 1) {
    // The copy shares the position, so the caller's descriptor ends where
    // a read loop on it would.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // Without a duplicate descriptor the loop below does the work on the caller's own.
    if (copy >= 0) {
      ChecksumReadAhead readAhead(kind, blockMiB, ChecksumReadAhead::WorkersForDrive());
      readAhead.Add([copy] { return platform::FileDescriptor(copy); });
      if (const std::optional<ChecksumResult> result = readAhead.Next(progress, user)) return *result;
    }
  }
  const bool adler = kind == CHECKSUM_ADLER32;
  std::uint32_t sum = adler ? kAdler32Initial : kCrc32Initial;
  // Zero counts as 1 MiB, since an empty block would end the loop before anything was read.
  // Widening before the shift keeps 4096 MiB and more from overflowing.
  const std::uint64_t block = static_cast<std::uint64_t>(blockMiB == 0 ? 1 : blockMiB) << 20;
  // A block is read in cache-sized pieces, each summed while its bytes are
  // still in the cache; progress still comes once per block.
  IoBufferLease buffer(IoBufferSizeFor(total, static_cast<std::size_t>(std::min(block, kChecksumPiece))));
  std::uint64_t done = 0;
  ChecksumOutcome how = ChecksumOutcome::Computed;
  bool end = false;
  while (!end) {
    std::uint64_t inBlock = 0;
    while (inBlock < block) {
      // A read never crosses the block's end, so progress falls on block borders: 2.5 MiB in
      // blocks of 1 MiB reports 0.4, 0.8 and 1.0.
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), block - inBlock));
      const ssize_t got = ::read(fd, buffer.data(), want);
      // A signal interrupted the read before any byte came; it is simply repeated.
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        if (got < 0) how = ChecksumOutcome::ReadFailed;
        end = true;
        break;
      }
      sum = adler ? Adler32(sum, buffer.data(), static_cast<std::size_t>(got))
                  : Crc32(sum, buffer.data(), static_cast<std::size_t>(got));
      inBlock += static_cast<std::uint64_t>(got);
    }
    // Reached when the file ended exactly on a block border, or was empty; no further progress
    // call is made.
    if (inBlock == 0) break;
    done += inBlock;
    if (progress && !progress(user, total ? static_cast<float>(static_cast<double>(done) / static_cast<double>(total)) : 1.0f))
      return finish(ChecksumOutcome::Aborted, 0xFFFFFFFFu);
  }
  // After a failed read the value covers only the bytes before it, so the outcome must be checked
  // first.
  return finish(how, sum);
}

String MakeUiPathSpan(const String& path) {
  String trimmed = path;
  trimmed.TrimLeft(L"\\?");
  return L"<span class=\"ui-dialog-path\">" + trimmed + L"</span>";
}

void ReadUtf8File(const String& path, String* out) {
  // Without a place for the text the file is not even opened, so a missing one does not throw.
  if (!out) return;
  std::string bytes;
  try {
    ReadFileSafe(path.c_str(), bytes);
  } catch (const SysException& e) {
    // Callers see a plain system error, whatever kind the read raised.
    throw SysException(e);
  }
  // A leading byte order mark is not part of the text; a file holding only the mark gives an empty
  // string.
  std::size_t skip = 0;
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) skip = 3;
  *out = String(unicode::DecodeUtf8Lenient(bytes.data() + skip, bytes.size() - skip));
}

}  // namespace zm::utils
