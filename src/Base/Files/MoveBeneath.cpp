/*
 * Moves or copies one file between two root folders, naming both ends relative to a root
 * throughout. A move is first tried as a rename below the deepest folder the two roots share,
 * which CommonFolder works out from the text alone. Only when the system reports different devices
 * does it become a copy followed by deleting the source. Failures leave as exceptions; retrying is
 * up to the caller.
 */
#include "Base/Files/MoveBeneath.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "Base/Errors/SysFOException.h"
#include "Base/Files/BeneathRoot.h"
#include "Base/Files/RelativePath.h"
#include "Platform/Errors/WindowsErrors.h"

namespace zm::utils {
namespace {

void CopyContent(const platform::FileDescriptor& in, const platform::FileDescriptor& out, SYS_FILE_OPERATION operation,
                 const String& fromRoot, const String& fromRelative, const String& toRoot, const String& toRelative) {
  // One piece is 1 MiB (1 << 20 bytes), whatever the file's size.
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ZM_THROW_SYSFO(platform::SystemError::FromErrno(errno), operation, JoinPath(fromRoot, fromRelative),
                     JoinPath(toRoot, toRelative));
    }
    if (got == 0) return;
    // A write may take fewer bytes than asked, so the rest is offered again until the whole piece
    // is out.
    for (ssize_t written = 0; written < got;) {
      const ssize_t put = ::write(out.get(), buffer.data() + written, static_cast<std::size_t>(got - written));
      if (put < 0 && errno == EINTR) continue;
      // A write that returns 0 sets no errno, so it is reported as a full disk instead of looping
      // forever.
      if (put <= 0) {
        ZM_THROW_SYSFO(platform::SystemError::FromErrno(put < 0 ? errno : ENOSPC), operation,
                       JoinPath(fromRoot, fromRelative), JoinPath(toRoot, toRelative));
      }
      written += put;
    }
  }
}

// A copy that fails (a full disk) leaves no part of the file at the target.
void CopyBetweenRoots(const String& fromRoot, const String& fromRelative, const String& toRoot,
                      const String& toRelative, SYS_FILE_OPERATION operation) {
  // Both files are opened outside the try: a failure to open must not lead to deleting what stands
  // at the target.
  const platform::FileDescriptor in = OpenBeneathForReading(fromRoot, fromRelative);
  platform::FileDescriptor out = OpenBeneathForWriting(toRoot, toRelative);
  try {
    CopyContent(in, out, operation, fromRoot, fromRelative, toRoot, toRelative);
  } catch (...) {
    // Lets go of the half-written file before its name is deleted.
    out = platform::FileDescriptor();
    try {
      DeleteBeneath(toRoot, toRelative);
    } catch (const Exception&) {
      // The copy's own failure is what the caller hears of.
    }
    throw;
  }
}

}  // namespace

String CommonFolder(const String& first, const String& second, String& firstRelative, String& secondRelative) {
  // Only whole components match: /a/bc and /a/b share /a.
  std::size_t common = 0;
  // For /a/bc and /a/b the last shared separator is at 2, giving the folder /a and the rests bc
  // and b.
  for (std::size_t i = 0; i < first.size() && i < second.size() && first[i] == second[i]; ++i) {
    if (first[i] == L'/') common = i;
  }
  // One path may hold the other.
  const auto holds = [](const String& outer, const String& inner) {
    return outer.size() <= inner.size() && inner.compare(0, outer.size(), outer) == 0 &&
           (inner.size() == outer.size() || inner[outer.size()] == L'/');
  };
  // With /a and /a/b the loop stops at the separator at 0; this raises common to 2, so the first
  // rest is empty and the second is b.
  if (holds(first, second)) common = first.size();
  if (holds(second, first)) common = second.size();
  String folder = first.substr(0, common);
  firstRelative = first.size() > common ? first.substr(common + 1) : String();
  secondRelative = second.size() > common ? second.substr(common + 1) : String();
  if (folder.empty()) folder = L"/";
  return folder;
}

void MoveBeneath(const String& fromRoot, const String& fromRelative, const String& toRoot, const String& toRelative) {
  String fromRest;
  String toRest;
  String rootFolder = fromRoot;
  rootFolder.TrimRight(L"/");
  String targetFolder = toRoot;
  targetFolder.TrimRight(L"/");
  // A rename takes one root for both ends. From /g/UpdatesData to /g the common folder is /g, and
  // the source name gains the front part UpdatesData/ while the target name stays as given.
  const String common = CommonFolder(rootFolder, targetFolder, fromRest, toRest);
  const String from = fromRest.empty() ? fromRelative : fromRest + L'/' + fromRelative;
  const String to = toRest.empty() ? toRelative : toRest + L'/' + toRelative;
  try {
    RenameBeneath(common, from, to);
  } catch (const SysException& failure) {
    if (failure.GetErrorCode() != win32::ERROR_NOT_SAME_DEVICE) throw;
    // The source goes only after the copy is complete. If that delete fails, the file exists at
    // both ends and the failure is raised.
    CopyBetweenRoots(fromRoot, fromRelative, toRoot, toRelative, SFO_MOVE_FILE);
    DeleteBeneath(fromRoot, fromRelative);
  }
}

void CopyBeneath(const String& fromRoot, const String& fromRelative, const String& toRoot, const String& toRelative) {
  CopyBetweenRoots(fromRoot, fromRelative, toRoot, toRelative, SFO_COPY_FILE);
}

}  // namespace zm::utils
