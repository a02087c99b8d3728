/*
 * Keeps the launcher's named paths as text in one table and substitutes them into other text. Init
 * derives the entries from one folder and one file name, building later ones from earlier ones, so
 * the order of its steps matters. ExpandVariables and the typed accessors read through Get.
 * Nothing here locks, so Init has to finish before other threads read.
 */
#include "Base/Files/LauncherPaths.h"

namespace zm::utils {
namespace {

String Join(const wchar_t* folder, const wchar_t* name) { return String::Format(L"%s/%s", folder, name); }

}  // namespace

LauncherPaths& LauncherPaths::Instance() {
  static LauncherPaths paths;
  return paths;
}

LauncherPaths::Paths& LauncherPaths::GetPaths() {
  static Paths paths;
  return paths;
}

// The pointer aims into the table, so it holds only until the same key is set again or the table
// is reset.
const wchar_t* LauncherPaths::Get(const wchar_t* key) const {
  if (!key) return nullptr;
  const auto found = table_.find(key);
  return found == table_.end() ? nullptr : found->second.c_str();
}

void LauncherPaths::Set(const wchar_t* key, const wchar_t* value) {
  if (!key) return;
  // emplace would leave an existing entry as it is, so the old one has to go first.
  table_.erase(key);
  table_.emplace(key, String(value));
}

void LauncherPaths::Init(const wchar_t* folder, const wchar_t* fileName) {
  Set(L"LAUNCHER_FILE", fileName);
  String noExt = Get(L"LAUNCHER_FILE");
  // Only the last dot counts: game.beta.exe becomes game.beta, and a name without a dot stays
  // whole.
  const auto dot = noExt.rfind(L'.');
  if (dot != String::npos) noExt.erase(dot);
  Set(L"LAUNCHER_FILE_NO_EXT", noExt.c_str());

  String dir(folder);
  dir.TrimRight(L" \t\n\r\\/");
  dir.TrimLeft(L"\\?");
  Set(L"WORKING_DIR", dir.c_str());
  // The long-path prefix is empty here.
  Set(L"WORKING_DIR_UNC", Get(L"WORKING_DIR"));
  const String workingDirUnc = Get(L"WORKING_DIR_UNC");
  const wchar_t* unc = workingDirUnc.c_str();

  Set(L"LAUNCHER_INFO_FILE", String::Format(L"%s.cfg", Get(L"LAUNCHER_FILE_NO_EXT")).c_str());
  Set(L"LAUNCHER_INFO_FILE_PATH", Join(unc, Get(L"LAUNCHER_INFO_FILE")).c_str());
  Set(L"LOG_PATH", Join(unc, L"logs").c_str());
  Set(L"LAUNCHER_LOG_FILE", String::Format(L"%s.log", Get(L"LAUNCHER_FILE_NO_EXT")).c_str());
  Set(L"LAUNCHER_LOG_FILE_PATH", Get(L"LAUNCHER_LOG_FILE"));
  Set(L"CLIENT_FILE_PATH", Join(unc, L"sorvo.exe").c_str());
  Set(L"CLIENT_FILE", L"sorvo.exe");
  Set(L"ZIP_DLL_FILE_PATH", Join(unc, L"7z.dll").c_str());
  Set(L"ZIP_DLL_FILE", L"7z.dll");
  Set(L"PATCH_PATH", Join(unc, L"Updates").c_str());
  Set(L"PATCH_WORK_PATH", Join(unc, L"UpdatesData").c_str());
  Set(L"LAUNCHER_TRAY_FILE_PATH", Join(unc, L"VelmoraGameUpdater.exe").c_str());
  Set(L"LAUNCHER_TRAY_FILE", L"VelmoraGameUpdater.exe");
}

bool LauncherPaths::ExpandVariables(const wchar_t* text, String& out, const wchar_t* delimiters) const {
  if (!text || !*text) return false;
  const String source(text);
  const wchar_t* set = delimiters ? delimiters : L"";
  String result;
  String::size_type position = 0;
  while (true) {
    // Any character of the set opens or closes a name. With % as the set, %PATCH_PATH%/a.zip opens
    // at 0, closes at 11 and reading goes on at 12, so inserted values are not scanned again.
    const auto open = source.find_first_of(set, position);
    if (open == String::npos) {
      result.append(source, position, String::npos);
      out = result;
      return true;
    }
    result.append(source, position, open - position);
    const auto close = source.find_first_of(set, open + 1);
    if (close == String::npos) return false;
    const wchar_t* value = Get(source.substr(open + 1, close - open - 1).c_str());
    if (!value) return false;
    result.append(value);
    position = close + 1;
  }
}

}  // namespace zm::utils
