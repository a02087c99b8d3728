/*
 * Wraps the raw file operations in retry loops with a fixed wait between attempts, and builds
 * deletion and whole-tree clean-up on top. Each raw call goes through a replaceable table, except
 * the operations beneath a root, which call their helpers directly. Failures travel as exceptions:
 * the loops read the Windows error code from them to tell a missing file from one worth another
 * try. Files are deleted by Kill, which renames before it deletes; folders are removed directly
 * and must be empty by then.
 */
#include "Base/Files/SafeFileOperations.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>

#include "Base/Files/BeneathRoot.h"
#include "Base/Process/ConfigurationLock.h"
#include "Base/Files/DirectoryEntry.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Files/MoveBeneath.h"
#include "Base/Log/Log.h"
#include "Base/Files/NativePath.h"
#include "Base/Files/RelativePath.h"
#include "Base/Files/StageInterruption.h"
#include "Base/Files/UniqueNameGenerator.h"
#include "Platform/Time/Clock.h"
#include "Platform/Errors/WindowsErrors.h"

namespace zm::utils {
namespace {

constexpr int kAttempts = 6;
// The first attempt is no retry, so log lines count from 1 to 5 and the sixth failure is the final
// one.
constexpr int kRetries = kAttempts - 1;
constexpr std::uint32_t kRetryWaitMs = 1000;
constexpr int kRetryWaitSeconds = 1;

int RemoveFolder(const char* path) { return ::rmdir(path) == 0 ? 0 : errno; }

// The table's removeFolder has no default, so it is filled in here. A replacement table has to set
// it as well, since KillDirectorySafe calls it without a check.
const RawFileOperations& RealOperations() {
  static const RawFileOperations operations = [] {
    RawFileOperations real;
    real.removeFolder = RemoveFolder;
    return real;
  }();
  return operations;
}

// Only the pointer is kept, so a replacement table must outlive its use; null selects the real
// operations.
std::atomic<const RawFileOperations*> g_operations{nullptr};

const RawFileOperations& Ops() {
  const RawFileOperations* operations = g_operations.load();
  return operations ? *operations : RealOperations();
}

// The Windows error a failure carries; 0 for a failure without one.
std::uint32_t ErrorOf(const Exception& failure) {
  const auto* system = dynamic_cast<const SysException*>(&failure);
  return system ? system->GetErrorCode() : 0;
}

// One rename attempt under the configuration lock; the waits between
// attempts are outside it. A lock that cannot be taken is logged; the
// rename of the file onto itself changes no content, so it goes on.
bool RenameUnderConfigurationLock(const wchar_t* source, const wchar_t* target, SysFileOperationCallback callback,
                                  void* user) {
  const ConfigurationFileLock lock;
  return Ops().rename(source, target, callback, user);
}

void WaitAfterFailure(bool tellStatistics) {
  platform::SleepMs(kRetryWaitMs);
  // Reported after the wait. The file operations ask for this; creating and removing folders does
  // not.
  if (tellStatistics) NotifyStageInterrupted();
}

}  // namespace

void SetRawFileOperationsForTesting(const RawFileOperations* operations) { g_operations.store(operations); }

void CreateDirectorySafe(const wchar_t* path) {
  std::uint32_t lastError = 0;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    try {
      Ops().createFolder(path, nullptr, nullptr);
      return;
    } catch (const Exception& failure) {
      // Only the code of the last failure is kept, and the exception raised after the loop is a
      // new one built from it; the code is 0 when that failure was not a system one.
      lastError = ErrorOf(failure);
      WaitAfterFailure(false);
    }
  }
  WriteLog(LOG_ERROR, String::Format(L"CreateDirectorySafe: create folder=\"%s\" failed after %x retries", path, kRetries));
  ZM_THROW_SYSFO(lastError, SFO_CREATE_FOLDER, String(path), String());
}

namespace {

// The retry loop of a folder removal; remove answers the error of one
// attempt (code 0 on success).
void RemoveFolderWithRetries(const String& shown, const std::function<platform::SystemError()>& remove) {
  platform::SystemError error;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    // Whatever the error, it is tried again. A missing folder is no exception: it uses up the
    // attempts and is then raised, unlike a missing file in Kill.
    error = remove();
    if (error.code == 0) return;
    WaitAfterFailure(false);
  }
  WriteLog(LOG_WARNING, String::Format(L"KillDirectorySafe: remove folder=\"%s\" failed after %x retries", shown, kRetries));
  ZM_THROW_SYSFO(error, SFO_DELETE_FOLDER, shown, String());
}

// How a kill reaches its file: by full path, or by name under a root.
struct KillSteps {
  // A step reports failure by raising; returning normally counts as success.
  std::function<void(const String& from, const String& to)> rename;
  std::function<void(const String& victim)> remove;
  std::function<String(const String& name)> shown;  // the text of a name in log lines
};

// Deletes in two phases, each with its own six attempts, so a stubborn file can cost about ten
// seconds of waiting. Once the rename is through, the original name is free for a new file even if
// the delete still has to wait or fails.
void Kill(const String& original, const KillSteps& steps) {
  String victim = original;
  static const String kKillme = L".killme";
  // A name that already ends in .killme is a leftover of an earlier kill and goes straight to the
  // delete. The size test comes first because the subtraction would wrap around for a shorter
  // name.
  const bool alreadyKillme = original.size() >= kKillme.size() &&
                             original.compare(original.size() - kKillme.size(), kKillme.size(), kKillme) == 0;
  if (!alreadyKillme) {
    // Made once, outside the loop, so that each retry aims at the same name.
    const String killName = original + UniqueNameGenerator::Instance().MakeKillmeSuffix();
    for (int attempt = 1;; ++attempt) {
      try {
        steps.rename(original, killName);
        break;
      } catch (const Exception& failure) {
        const std::uint32_t error = ErrorOf(failure);
        // With the file or its folder missing there is nothing to delete, so the kill counts as
        // done.
        if (error == win32::ERROR_FILE_NOT_FOUND || error == win32::ERROR_PATH_NOT_FOUND) return;
        // The last failure leaves unchanged, without a log line or a further wait.
        if (attempt == kAttempts) throw;
        WriteLog(LOG_INFO, String::Format(L"kill safe: rename: file=\"%s\", what=\"%s\", msg=\"%s\" ... retrying in "
                                          L"%d sec (retry %d of %d)",
                                          steps.shown(original), failure.What(), failure.Message(), kRetryWaitSeconds,
                                          attempt, kRetries));
        WaitAfterFailure(true);
      }
    }
    victim = killName;
  }

  // Here no error code is special: each failure is retried up to the last attempt.
  for (int attempt = 1;; ++attempt) {
    try {
      steps.remove(victim);
      return;
    } catch (const Exception& failure) {
      if (attempt == kAttempts) {
        WriteLog(LOG_INFO, String::Format(L"kill safe: delete: file=\"%s\", what=\"%s\", msg=\"%s\" Giving up!",
                                          steps.shown(victim), failure.What(), failure.Message()));
        // The file stays under its kill name for a later clean-up, but the
        // caller must know it is still there.
        throw;
      }
      WriteLog(LOG_INFO, String::Format(L"kill safe: delete: file=\"%s\", what=\"%s\", msg=\"%s\" ... retrying in %d "
                                        L"sec (retry %d of %d)",
                                        steps.shown(victim), failure.What(), failure.Message(), kRetryWaitSeconds,
                                        attempt, kRetries));
      WaitAfterFailure(true);
    }
  }
}

}  // namespace

void KillDirectorySafe(const wchar_t* path) {
  const std::string native = ToNativePath(path);
  RemoveFolderWithRetries(String(path), [&] {
    // removeFolder answers an errno, which is turned into the error form the retry loop expects;
    // the default value has code 0 and ends the loop.
    const int error = Ops().removeFolder(native.c_str());
    return error ? platform::SystemError::FromErrno(error) : platform::SystemError{};
  });
}

void KillFileSafe(const wchar_t* path) {
  DirectoryEntry entry;
  // The outcome is ignored here: if the file still cannot be renamed or deleted, Kill raises that
  // failure itself.
  if (FindEntry(ToNativePath(path), entry)) ClearEntryAttributes(entry);
  Kill(String(path), KillSteps{
                         [](const String& from, const String& to) { Ops().rename(from.c_str(), to.c_str(), nullptr, nullptr); },
                         [](const String& victim) { Ops().deleteFile(victim.c_str(), nullptr, nullptr); },
                         [](const String& name) { return name; },
                     });
}

void DeletePathSafe(const wchar_t* path) {
  bool isFolder = false;
  // The kind found here picks the path taken. If the entry vanishes afterwards, a file is still no
  // error, but a folder is raised as missing once the retries are used up.
  if (!SysPathExists(path, &isFolder)) return;
  if (isFolder) {
    KillDirectorySafe(path);
  } else {
    KillFileSafe(path);
  }
}

void DeletePathBeneathSafe(const String& root, const String& relative) {
  BeneathEntry entry;
  if (!QueryBeneath(root, relative, &entry)) return;
  const auto shown = [&root](const String& name) { return JoinPath(root, name); };
  // Only a real folder goes this way; other kinds, links among them, are killed like a file.
  if (entry.kind == BeneathKind::Folder) {
    RemoveFolderWithRetries(shown(relative), [&] {
      try {
        DeleteBeneath(root, relative);
        return platform::SystemError{};
      } catch (const SysException& failure) {
        // The retry loop wants an error value, so the exception is unpacked into one, with its
        // system text kept for the final report. Other exception types pass straight through and
        // end the retries.
        return platform::SystemError{failure.GetErrorCode(), String(failure.GetSystemText()).ToUtf8()};
      }
    });
    return;
  }
  // The steps work on names relative to root, and the kill name is the relative name plus a
  // suffix, so it stays in the same folder. Only the log lines show the joined path.
  Kill(relative, KillSteps{
                     [&root](const String& from, const String& to) { RenameBeneath(root, from, to); },
                     [&root](const String& victim) { DeleteBeneath(root, victim); },
                     shown,
                 });
}

// Works depth first: the files of a folder, then its subfolders, then the folder itself. For d
// holding a and sub/b the callback hears of a, sub/b, sub and d in that order. A false answer
// stops the whole clean-up and comes back as false; what was deleted before stays deleted.
bool CleanupComplexFolderSafe(const wchar_t* path, SysFileOperationCallback callback, void* user, bool keepRoot) {
  const std::string root = ToNativePath(path);
  const String rootText = FromNativePath(root);
  std::vector<DirectoryEntry> entries;
  // If the listing fails, the contents are skipped and only the removal of the folder itself is
  // tried.
  if (ListFolder(root, entries)) {
    std::vector<std::string> folders;
    for (const DirectoryEntry& entry : entries) {
      // In contrast to KillFileSafe, a failure to clear the attributes ends the clean-up with an
      // exception.
      if (!ClearEntryAttributes(entry)) {
        ZM_THROW_SYSFO(platform::SystemError::FromErrno(errno), SFO_DELETE_FOLDER, FromNativePath(entry.path),
                       String());
      }
      if (entry.isFolder) {
        // Subfolders wait until the files of this level are gone.
        folders.push_back(entry.path);
        continue;
      }
      const String file = FromNativePath(entry.path);
      KillFileSafe(file.c_str());
      if (callback && !callback(user, SFO_DELETE_FILE, file.c_str(), nullptr, false, 0, 0)) return false;
    }
    for (const std::string& folder : folders) {
      // keepRoot protects the top folder only, so subfolders are always removed.
      if (!CleanupComplexFolderSafe(FromNativePath(folder).c_str(), callback, user, false)) return false;
    }
  }
  if (!keepRoot) {
    try {
      KillDirectorySafe(rootText.c_str());
    } catch (const Exception& failure) {
      // A folder that cannot be removed is logged and no more, so a true result does not prove
      // that it is gone. A file that cannot be deleted does raise, from KillFileSafe.
      WriteLog(LOG_INFO, String::Format(L"_CleanupComplexFolderSafe: can't remove folder=\"%s\"; message: %s", rootText,
                                        failure.Message()));
    }
  }
  // The callback is told of the folder even when keepRoot left it in place, and its answer becomes
  // the result.
  return !callback || callback(user, SFO_DELETE_FOLDER, rootText.c_str(), nullptr, false, 0, 0);
}

bool CleanupFolderContentsSafe(const wchar_t* path, SysFileOperationCallback callback, void* user) {
  return CleanupComplexFolderSafe(path, callback, user, true);
}

namespace {

// Up to 6 attempts of one two-path operation, each failure but the last
// logged; a missing source is raised at once.
bool RetryTwoPathOperation(const String& source, const String& target, const wchar_t* logPrefix,
                           const std::function<bool()>& operation) {
  for (int attempt = 1;; ++attempt) {
    try {
      // Only an exception leads to a retry; a false answer is handed to the caller as it is.
      return operation();
    } catch (const Exception& failure) {
      // A missing source cannot be cured by waiting. A missing folder on the way has a different
      // code here and is retried, whereas Kill treats both as done.
      if (ErrorOf(failure) == win32::ERROR_FILE_NOT_FOUND || attempt == kAttempts) throw;
      WriteLog(LOG_INFO, String::Format(L"%s from=\"%s\" to=\"%s\", what=\"%s\", msg=\"%s\" ... retrying in %d sec "
                                        L"(retry %d of %d)",
                                        logPrefix, source, target, failure.What(), failure.Message(), kRetryWaitSeconds,
                                        attempt, kRetries));
      WaitAfterFailure(true);
    }
  }
}

}  // namespace

bool FileOpRetry(const wchar_t* source, const wchar_t* target, TwoPathOperation operation, const wchar_t* logPrefix) {
  return RetryTwoPathOperation(String(source), String(target), logPrefix,
                               [&] { return operation(source, target, nullptr, nullptr); });
}

void MoveBeneathSafe(const String& fromRoot, const String& fromRelative, const String& toRoot,
                     const String& toRelative) {
  // The joined paths serve the log lines only. Each attempt starts again with the rename, so a
  // move between file systems whose source could not be deleted copies the file again.
  RetryTwoPathOperation(JoinPath(fromRoot, fromRelative), JoinPath(toRoot, toRelative), L"move safe: rename:", [&] {
    MoveBeneath(fromRoot, fromRelative, toRoot, toRelative);
    return true;
  });
}

bool CopyFileSafe(const wchar_t* source, const wchar_t* target) {
  // The operation is picked from the table once, so all attempts of one call use the same one.
  return FileOpRetry(source, target, Ops().copy, L"copy safe: copy:");
}

bool RenameFileSafe(const wchar_t* source, const wchar_t* target) {
  return FileOpRetry(source, target, Ops().rename, L"rename safe: rename:");
}

bool MoveFileSafe(const wchar_t* source, const wchar_t* target) {
  return FileOpRetry(source, target, Ops().move, L"move safe: rename:");
}

void RenameConfigFileInPlace(const wchar_t* path) {
  try {
    // The lock is taken inside the operation, not around the loop, so other users of the
    // configuration get their turn during the waits.
    FileOpRetry(path, path, RenameUnderConfigurationLock, L"rename safe: rename:");
  } catch (const SysException&) {
    // A configuration file that cannot be touched is read (or missed) later.
  }
}

String MakeTempFilePath(const String& path) {
  // Only the last component is used: /g/client/data.pak becomes data.pak plus the suffix in the
  // temp folder, and the suffix keeps files of the same name from different folders apart. The
  // working folder comes from the path table, so LauncherPaths::Init must have run. The temp
  // folder is not created here.
  const auto separator = path.find_last_of(L"\\/");
  const String name = separator == String::npos ? path : path.substr(separator + 1);
  return String::Format(L"%s/%s/%s%s", LauncherPaths::Instance().GetPaths().GetWorkingDirUnc(), L"UpdatesData/temp",
                        name, UniqueNameGenerator::Instance().MakeTempSuffix());
}

}  // namespace zm::utils
