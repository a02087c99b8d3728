#pragma once
// The table of the launcher's named paths (configuration file, log, game
// client, update folders ...), filled once at start from the executable's
// folder and name and read everywhere else without a lock.
//
// Paths are native: the long-path form is the plain form on this platform, so
// every *_UNC key equals its plain counterpart.

#include <map>

#include "Base/Text/String.h"

namespace zm::utils {

class LauncherPaths {
 public:
  class Paths;

  static LauncherPaths& Instance();

  // Null when the key was never set (keys are case-sensitive).
  const wchar_t* Get(const wchar_t* key) const;
  // A null value stores the empty text.
  void Set(const wchar_t* key, const wchar_t* value);

  // Fills every key from the executable's folder and file name.
  void Init(const wchar_t* folder, const wchar_t* fileName);

  // Replaces every delimited key name (e.g. %PATCH_PATH%) by its value. False,
  // with out untouched, for an empty text, an unclosed name, or an unknown or
  // empty key.
  bool ExpandVariables(const wchar_t* text, String& out, const wchar_t* delimiters) const;

  Paths& GetPaths();

  // Empties the table (tests).
  void Reset() { table_.clear(); }

 private:
  LauncherPaths() = default;
  std::map<std::wstring, String> table_;
};

// Typed accessors of the named paths: Get<Key> and Set<Key> per key.
class LauncherPaths::Paths {
 public:
#define ZM_NAMED_PATH(Name, KEY)                                            \
  const wchar_t* Get##Name() const { return Instance().Get(L## #KEY); }     \
  void Set##Name(const wchar_t* value) { Instance().Set(L## #KEY, value); }
  ZM_NAMED_PATH(LauncherFile, LAUNCHER_FILE)
  ZM_NAMED_PATH(LauncherFileNoExt, LAUNCHER_FILE_NO_EXT)
  ZM_NAMED_PATH(WorkingDir, WORKING_DIR)
  ZM_NAMED_PATH(WorkingDirUnc, WORKING_DIR_UNC)
  ZM_NAMED_PATH(LauncherInfoFile, LAUNCHER_INFO_FILE)
  ZM_NAMED_PATH(LauncherInfoFilePath, LAUNCHER_INFO_FILE_PATH)
  ZM_NAMED_PATH(LogPath, LOG_PATH)
  ZM_NAMED_PATH(LauncherLogFile, LAUNCHER_LOG_FILE)
  ZM_NAMED_PATH(LauncherLogFilePath, LAUNCHER_LOG_FILE_PATH)
  ZM_NAMED_PATH(ClientFilePath, CLIENT_FILE_PATH)
  ZM_NAMED_PATH(ClientFile, CLIENT_FILE)
  ZM_NAMED_PATH(ZipDllFilePath, ZIP_DLL_FILE_PATH)
  ZM_NAMED_PATH(ZipDllFile, ZIP_DLL_FILE)
  ZM_NAMED_PATH(PatchPath, PATCH_PATH)
  ZM_NAMED_PATH(PatchWorkPath, PATCH_WORK_PATH)
  ZM_NAMED_PATH(LauncherTrayFilePath, LAUNCHER_TRAY_FILE_PATH)
  ZM_NAMED_PATH(LauncherTrayFile, LAUNCHER_TRAY_FILE)
#undef ZM_NAMED_PATH
};

}  // namespace zm::utils
