/*
 * Turns a diff's numeric result into decisions and text, and formats alerts for the log. Code 0 is
 * success. The retry and skip tests share the file-access range but are not opposites: a failed
 * full copy is both retried and skippable. No state is kept between calls.
 */
#include "Update/Actions/Install/Diffs/DiffResults.h"

#include <cstdint>
#include <vector>

#include "Base/Errors/Alert.h"
#include "Base/Log/Log.h"
#include "Update/Actions/Foundation/Alerts/InstallPatchAlerts.h"
#include "Update/Actions/Foundation/Alerts/UpdaterAlerts.h"

namespace zm {

namespace {

constexpr int kIoError = 100;
const wchar_t kFullCopyExtension[] = L".kelfc";

}  // namespace

bool IsSomeFileError(int code) { return code >= 100 && code < 200; }
bool IsSourceFileError(int code) { return code >= 200 && code < 300; }
bool IsDestinationFileError(int code) { return code >= 300 && code < 400; }
bool IsDiffFileError(int code) { return code >= 400 && code < 500; }
bool IsFileAccessError(int code) { return code >= 100 && code < 500; }

bool ShouldRetryDiff(const String& extension, bool sourceExists, int code) {
  if (code == 0) return false;
  if (extension == kFullCopyExtension) return true;
  // For a real diff with its source present, code 250 is tried again while 600 is not.
  return sourceExists && IsFileAccessError(code);
}

bool IsDiffFailureSkippable(const String& extension, bool sourceExists, int code) {
  if (code == 0 || extension == kFullCopyExtension || !sourceExists) return true;
  // With a real diff and its source present, 250 gives false and stops the install; 600 gives
  // true, so only this file is skipped.
  return !IsFileAccessError(code);
}

String GetDiffErrorText(keldiff::keldiffInterface& library, const String& extension, int code) {
  if (code == kIoError) return L"IO error";
  if (extension == kFullCopyExtension) return L"IO error - failed kelfc file rename";
  int length = 0;
  // The first call passes no buffer and only asks for the length; the second fills a buffer of
  // that size.
  library.GetErrorText(code, nullptr, &length);
  if (length <= 0) return String();
  std::vector<wchar_t> buffer(static_cast<std::size_t>(length), L'\0');
  library.GetErrorText(code, buffer.data(), &length);
  // Ends the text even if the library used the whole buffer.
  buffer.back() = L'\0';
  return String(buffer.data());
}

void LogInstallAlert(const Alert& alert) {
  utils::WriteLog(utils::LOG_ERROR,
                  String::Format(L"apply bin-diffs. what: %s. msg: %s", alert.What(), alert.Message()));
}

void LogUpdaterAlert(const updater_alert& alert) {
  // The context is the updater record's id, not a pointer.
  const auto id = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(alert.GetContext()));
  utils::WriteLog(utils::LOG_ERROR, String::Format(L"post-update process(id = %u). what: %s, msg: %s", id,
                                                   alert.What(), alert.Message()));
}

}  // namespace zm
