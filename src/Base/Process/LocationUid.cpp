/*
 * Derives a stable identifier from the folder that holds an executable. The process variants first
 * ask the platform for the executable's path, then all use LocationUidOfExecutable.
 */
#include "Base/Process/LocationUid.h"

#include <string>

#include "Base/Process/Sha1.h"
#include "Platform/Processes/ProcessImage.h"
#include "Platform/Text/Utf8.h"

namespace zm::utils {

String LocationUidOfExecutable(const String& executablePath) {
  String folder = executablePath;
  const std::size_t separator = folder.find_last_of(L"\\/");
  if (separator != String::npos) folder.erase(separator);
  // The same folder reached through links gets one uid, as the long form of
  // a short path does elsewhere.
  std::string canonical;
  // Resolved before lower-casing, because file names here are case-sensitive and a lowered path
  // might not exist. "/Opt/Game/run" without links ends up as "/opt/game".
  if (!folder.empty() && folder[0] == L'/' && platform::CanonicalPath(folder.ToUtf8(), canonical)) {
    folder = String(canonical.c_str());
  }
  folder.ToLower();
  const std::string bytes = unicode::EncodeUtf16Le(folder);
  // The size is passed along because UTF-16LE text contains zero bytes that would end a C string
  // early.
  return String(Sha1Hex(bytes.data(), bytes.size()).c_str());
}

win32::HRESULT GetLocationUid(String& out, pid_t process) {
  out.clear();
  std::string path;
  platform::SystemError error;
  if (!platform::ExecutablePath(process, path, &error)) return win32::HResultFromWin32(error.code);
  out = LocationUidOfExecutable(String(path.c_str()));
  return win32::S_OK;
}

win32::HRESULT GetOwnLocationUid(String& out) { return GetLocationUid(out); }

}  // namespace zm::utils
