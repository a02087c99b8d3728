/*
 * Writes log lines from several processes into common UTF-16LE files. InitTrayLog opens an
 * installation's own file under its named lock, moving an oversized one aside, and OpenShared adds
 * a second file when the settings ask for it. WriteLine then puts the process id in front of a
 * line and has pvt_Write lock, convert, write and flush it for each target. OpenShared also takes
 * the own file's lock, which exists only once InitTrayLog has opened it.
 */
#include "Tray/Diagnostics/TrayLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "Base/Errors/Exception.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/FileOperations.h"
#include "Base/Log/Log.h"
#include "Base/Log/TimeStamp.h"
#include "Base/Process/ProcessIdentity.h"
#include "Base/Text/FixedText.h"
#include "Platform/Time/Clock.h"
#include "Platform/KernelObjects/NamedObjectFile.h"
#include "Tray/Settings/TraySettings.h"

using zm::String;

namespace {

constexpr wchar_t kLogName[] = L"VelmoraGameUpdater";

// A write may take fewer bytes than asked: if 600 of 1024 are accepted, the loop goes on with the
// remaining 424. An interrupted call is repeated; any other error, or a write of zero bytes, ends
// it with false.
bool WriteAll(int fd, const unsigned char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

// Code units as UTF-16LE, converted in slices on the stack (no allocation).
class Utf16Writer {
 public:
  explicit Utf16Writer(int fd) : fd_(fd) {}
  bool Put(const wchar_t* text) {
    for (const wchar_t* p = text; ok_ && *p; ++p) {
      const auto unit = static_cast<std::uint32_t>(*p);
      slice_[used_++] = static_cast<unsigned char>(unit & 0xFF);
      slice_[used_++] = static_cast<unsigned char>((unit >> 8) & 0xFF);
      // The slice has an even size and each unit adds two bytes, so it is full after exactly 512
      // units and no unit is split between drains.
      if (used_ == sizeof slice_) Drain();
    }
    return ok_;
  }
  bool Finish() {
    if (used_ > 0) Drain();
    return ok_;
  }
  bool Wrote() const { return total_ > 0; }

 private:
  void Drain() {
    // Once a write fails, ok_ stays false: Put takes no more units and later drains write nothing.
    ok_ = ok_ && WriteAll(fd_, slice_, used_);
    if (ok_) total_ += used_;
    used_ = 0;
  }

  int fd_;
  unsigned char slice_[1024];
  std::size_t used_ = 0;
  std::size_t total_ = 0;
  bool ok_ = true;
};

void LockFd(int fd) {
  if (fd < 0) return;
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

void UnlockFd(int fd) {
  if (fd >= 0) ::flock(fd, LOCK_UN);
}

// Opens the log file: truncated and marked as UTF-16LE when fresh, for
// appending otherwise.
int OpenLogFile(const std::string& path, bool fresh) {
  // O_APPEND makes each write land at the current end, even after another process has added lines.
  // The byte-order mark goes only into a fresh file, since in an existing one it would land behind
  // the text.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (fresh ? O_TRUNC : 0), 0644);
  if (fd < 0) return -1;
  static const unsigned char kByteOrderMark[] = {0xFF, 0xFE};
  if (fresh && !WriteAll(fd, kByteOrderMark, sizeof kByteOrderMark)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The base folder without trailing separators and without a leading
// long-path prefix.
String LogFolder(const String& baseFolder) {
  String folder = baseFolder;
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  folder.TrimLeft(L"\\?");
  return folder + L"/logs";
}

}  // namespace

bool TrayLog::pvt_OpenLock(File& file, const String& mutexName) {
  if (file.lockFd >= 0) return true;
  std::string lockPath;
  if (!zm::platform::CreateNamedObjectFile(mutexName.ToUtf8(), ".lock", lockPath, nullptr)) return false;
  file.lockFd = zm::platform::OpenNamedObjectFile(lockPath, nullptr);
  return file.lockFd >= 0;
}

bool TrayLog::pvt_Write(File& file, const wchar_t* prefix, const wchar_t* line) {
  const int fd = file.fd.load();
  if (fd < 0) return false;
  // One open lock file per log: a crash handler of this process re-takes it
  // at once instead of waiting on a lock a dying thread holds.
  LockFd(file.lockFd);
  Utf16Writer writer(fd);
  writer.Put(prefix);
  writer.Put(line);
  const bool written = writer.Finish() && writer.Wrote();
  if (written) ::fdatasync(fd);
  UnlockFd(file.lockFd);
  return written;
}

void TrayLog::pvt_Close(File& file) {
  // The exchange hands the descriptor to one caller only, so it can't be closed twice. The lock
  // file stays open here.
  const int fd = file.fd.exchange(-1);
  if (fd >= 0) ::close(fd);
}

bool TrayLog::OpenShared() {
  const TraySettings& settings = TraySettings::Instance();
  if (!settings.shared_log || settings.shared_log_path.empty()) return false;
  if (!pvt_OpenLock(shared_, L"zmu_logmtx_shared")) return false;
  LockFd(own_.lockFd);
  if (shared_.fd.load() < 0) {
    shared_.path = settings.shared_log_path.ToUtf8();
    bool isFolder = false;
    const bool exists = zm::utils::SysPathExists(settings.shared_log_path.c_str(), &isFolder) && !isFolder;
    shared_.fd.store(OpenLogFile(shared_.path, !exists));
  }
  UnlockFd(own_.lockFd);
  return shared_.fd.load() >= 0;
}

bool TrayLog::WriteLine(const wchar_t* line) {
  if (!enabled_.load() || !line) return false;
  zm::utils::FixedText<32> prefix;
  prefix.Append(L"[pid=").AppendDecimal(static_cast<std::uint64_t>(::getpid())).Append(L"] ");
  const TraySettings& settings = TraySettings::Instance();
  bool written = false;
  if (settings.shared_log && !settings.shared_log_path.empty()) written = pvt_Write(shared_, prefix.c_str(), line);
  // The own write stands left of the ||, so it runs even when the shared file already took the
  // line.
  return pvt_Write(own_, prefix.c_str(), line) || written;
}

void TrayLog::CloseOwn() { pvt_Close(own_); }

void TrayLog::Close() {
  pvt_Close(own_);
  pvt_Close(shared_);
  for (File* file : {&shared_, &own_}) {
    if (file->lockFd >= 0) ::close(file->lockFd);
    file->lockFd = -1;
  }
}

bool InitTrayLog(const String& baseFolder, TrayLog& log, const String& suffix, bool header) {
  const String mutexName =
      String::Format(L"zmu_logmtx%s", suffix) + ProcessIdentity::Instance().GetLocationUid();
  // Closed before reopening, because pvt_OpenLock keeps a lock file that is already open: after a
  // change of suffix, the new log would still be guarded by the old mutex.
  TrayLog::pvt_Close(log.own_);
  if (log.own_.lockFd >= 0) ::close(log.own_.lockFd);
  log.own_.lockFd = -1;
  if (!TrayLog::pvt_OpenLock(log.own_, mutexName)) return false;
  LockFd(log.own_.lockFd);
  // Releases the lock on each way out below, including the early returns; the lock file itself
  // stays open for pvt_Write.
  struct Unlock {
    int fd;
    ~Unlock() { UnlockFd(fd); }
  } unlock{log.own_.lockFd};

  const String folder = LogFolder(baseFolder);
  const String path = folder + L"/" + kLogName + suffix + L".log";
  try {
    zm::utils::SysCreateComplexFolder(folder.c_str());
  } catch (const zm::SysException&) {
    return false;
  }

  bool isFolder = false;
  std::uint64_t size = 0;
  bool append = zm::utils::SysPathExists(path.c_str(), &isFolder, &size) && !isFolder;
  // A file of exactly 102400 bytes is still appended to; one byte more moves it. If the rename
  // fails, append stays true, so the old text is continued and not truncated.
  if (append && size > TrayLog::kRotateAboveBytes) {
    const String backup = path + L".bak";
    try {
      zm::utils::SysRenameFile(path.c_str(), backup.c_str());
      append = false;
    } catch (const zm::Exception& e) {
      zm::utils::WriteLog(zm::utils::LOG_WARNING,
                          String::Format(L"Skipped rename: from=\"%s\" to=\"%s\", what=\"%s\", msg=\"%s\"", path,
                                         backup, e.What(), e.Message()));
    }
  }

  log.own_.path = path.ToUtf8();
  const int fd = OpenLogFile(log.own_.path, !append);
  if (fd < 0) return false;
  log.own_.fd.store(fd);
  if (header) {
    const zm::platform::LocalTime now = zm::platform::ToLocalTime(zm::platform::GetClock().Now());
    zm::utils::FixedText<80> block;
    if (append) block.Append(L"\r\n\r\n");
    block.Append(L"Log started:\r\n");
    zm::utils::AppendTimeStamp(block, now).Append(L"\r\n\r\n");
    Utf16Writer writer(fd);
    writer.Put(block.c_str());
    writer.Finish();
  }
  return true;
}

String StripLongPathPrefix(const String& text) {
  static const String kPrefix = L"\\\\?\\";
  String result = text;
  for (std::size_t at = result.find(kPrefix); at != String::npos; at = result.find(kPrefix, at)) {
    // The position isn't advanced after the erase, because the following text has moved there: of
    // two prefixes in a row, both go.
    result.erase(at, kPrefix.size());
  }
  return result;
}

void LogInternalError(const String& text) { zm::utils::WriteLog(zm::utils::LOG_WARNING, L"Internal error. " + text); }
