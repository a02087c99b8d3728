/*
 * Writes files so that a failure leaves no partial result behind. Create opens a fresh file beside
 * the target, the caller fills it by way of path(), and Commit renames it into place; without a
 * commit the destructor deletes it. CopyFileBytes stands apart: it writes straight to its
 * destination and removes it on failure.
 */
#include "Engines/Keldiff/detail/ReplacementFile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "Base/Files/UniqueNameGenerator.h"
#include "Engines/Keldiff/Coder/ByteFiles.h"

namespace keldiff::detail {

namespace {

constexpr int kNameAttempts = 16;

// errno is passed by value, so it is captured before the caller's destructors close descriptors.
bool Fail(int* error, int value) {
  *error = value;
  return false;
}

}  // namespace

ReplacementFile::~ReplacementFile() {
  if (!path_.empty() && !committed_) ::unlink(path_.c_str());
}

bool ReplacementFile::Create(const std::string& target, int* error) {
  target_ = target;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string candidate = target + zm::utils::UniqueNameGenerator::Instance().MakeTempSuffix().ToUtf8();
    // O_EXCL refuses a name already in use, even by a link.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      file_.Reset(fd);
      // Set only once the file is ours, so the destructor can't delete another's file.
      path_ = candidate;
      return true;
    }
    if (errno != EEXIST) return Fail(error, errno);
  }
  return Fail(error, EEXIST);
}

bool ReplacementFile::Commit(const std::string& modelFile, int* error) {
  struct stat model;
  // lstat does not follow a link at the target, so a link falls through to modelFile. The mask
  // keeps permission bits only: 0100644 becomes 0644.
  if ((::lstat(target_.c_str(), &model) == 0 && S_ISREG(model.st_mode)) ||
      (::stat(modelFile.c_str(), &model) == 0 && S_ISREG(model.st_mode))) {
    ::fchmod(file_.get(), model.st_mode & 07777);
  }
  // Closed before the rename, so a late write error leaves the target untouched.
  if (!file_.Close()) return Fail(error, errno);
  if (::rename(path_.c_str(), target_.c_str()) != 0) return Fail(error, errno);
  committed_ = true;
  return true;
}

bool CopyFileBytes(const std::string& from, const std::string& to, int* error) {
  zm::platform::FileDescriptor in(OpenForReading(from));
  if (!in.valid()) return Fail(error, errno);
  zm::platform::FileDescriptor out(OpenForWriting(to, false));
  if (!out.valid()) return Fail(error, errno);
  bool copied = true;
  int failure = 0;
  // The kernel copies without a trip through our memory where it can.
  for (;;) {
    // Null offsets move both file positions, so the fallback below carries on where this stopped.
    const ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, 1u << 30, 0);
    if (n > 0) continue;
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
      std::vector<char> buffer(1u << 20);
      for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
          if (errno == EINTR) continue;
          failure = errno;
          copied = false;
          break;
        }
        if (!WriteAll(out.get(), buffer.data(), static_cast<std::size_t>(got))) {
          failure = errno;
          copied = false;
          break;
        }
      }
    } else {
      failure = errno;
      copied = false;
    }
    // Reached after the fallback or a hard error; the breaks inside leave only the inner loop.
    break;
  }
  if (copied && !out.Close()) {
    failure = errno;
    copied = false;
  }
  if (!copied) {
    out.Reset();
    ::unlink(to.c_str());
    return Fail(error, failure);
  }
  return true;
}

}  // namespace keldiff::detail
