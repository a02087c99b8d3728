/*
 * Decides whether the slides beside the game may be shown and turns their page into text with
 * absolute addresses. The check tests path length, configured mode, version file and version
 * number in that order; a failed test writes "unknown" into the shared launcher settings, so later
 * checks stop early. Loading is a separate path: it reads the page, derives the base from the
 * page's own path and rewrites the references with it. It does not look at the version, so the
 * check has to be asked first.
 */
#include "Launcher/Page/InstallSlides.h"

#include <cerrno>
#include <cwctype>
#include <regex>
#include <string>

#include "Base/Errors/Exception.h"
#include "Base/Errors/SysFOException.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Files/WholeFile.h"
#include "Base/Log/Log.h"
#include "Base/Xml/XmlDocument.h"
#include "Content/Config/LauncherInfo.h"

using zm::String;

namespace {

constexpr wchar_t kVersionFile[] = L"install/common/version.xml";
constexpr wchar_t kUnknown[] = L"unknown";

void ResetInstallMode() {
  auto config = zm::utils::LauncherInfoSingle::Instance();
  config->settings.SetInstallMode(kUnknown);
}

// A whole decimal number, blanks around it allowed; false for anything else.
bool ParseWholeInteger(const String& text, long& value) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && std::iswspace(text[begin])) ++begin;
  while (end > begin && std::iswspace(text[end - 1])) --end;
  if (begin == end) return false;
  std::size_t at = begin;
  if (text[at] == L'-' || text[at] == L'+') ++at;
  if (at == end) return false;
  // Tested by hand because std::stol stops at the first character it cannot use and would take
  // "7x" as 7. With the trimming above, " +7 " is accepted, while "-" alone and "7 1" are not.
  for (std::size_t i = at; i < end; ++i) {
    if (text[i] < L'0' || text[i] > L'9') return false;
  }
  // Digits alone do not bound the size: std::stol throws when the number does not fit a long, and
  // value then keeps what the caller put there.
  try {
    value = std::stol(text.substr(begin, end - begin).ToUtf8());
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// The version the installed slides declare; false when there is none.
bool ReadInstalledVersion(const String& file, long& version) {
  std::string bytes;
  try {
    zm::utils::ReadFileSafe(file.c_str(), bytes);
  } catch (const zm::Exception&) {
    // Drops whatever was read before the failure, so an unreadable file takes the same logged path
    // as an empty one.
    bytes.clear();
  }
  zm::xml::Document document;
  if (bytes.empty() || !document.Parse(bytes)) {
    zm::utils::WriteLog(zm::utils::LOG_WARNING,
                        String::Format(L"Error during install mode version file %s parsing. Reset install mode.", kVersionFile));
    return false;
  }
  const zm::xml::Node node = document.SelectSingleNode("/version");
  if (!node) return false;
  if (!ParseWholeInteger(node.Text(), version)) {
    zm::utils::WriteLog(zm::utils::LOG_WARNING, String::Format(L"Node /version is not integer in %s", kVersionFile));
    return false;
  }
  return true;
}

}  // namespace

namespace impl {

bool checkInstallModeCompatibility() {
  const zm::utils::LauncherPaths::Paths& paths = zm::utils::LauncherPaths::Instance().GetPaths();
  const String workingDir = paths.GetWorkingDir() ? paths.GetWorkingDir() : L"";
  // The limit itself still passes: 198 characters are accepted, 199 are not.
  if (workingDir.size() > zm::utils::kInstallSlidesMaxWorkingDir) {
    zm::utils::WriteLog(zm::utils::LOG_ERROR,
                        String::Format(L"Launcher's working directory path length exceeds maximum for install mode "
                                       L"slides (%d). It is: %d. Install mode slides will be ignored",
                                       static_cast<int>(zm::utils::kInstallSlidesMaxWorkingDir),
                                       static_cast<int>(workingDir.size())));
    ResetInstallMode();
    return false;
  }
  String mode;
  {
    // The block ends this handle's life before ResetInstallMode takes one of its own; only the
    // copied text is used afterwards.
    auto config = zm::utils::LauncherInfoSingle::Instance();
    mode = config->settings.GetInstallMode();
  }
  // No slides are configured, so there is nothing to reset or log.
  if (mode.empty() || mode == kUnknown) return false;

  const String file = String::Format(L"%s/%s", paths.GetWorkingDirUnc() ? paths.GetWorkingDirUnc() : L"", kVersionFile);
  bool isFolder = false;
  // A folder of that name counts as a missing file.
  if (!zm::utils::SysPathExists(file.c_str(), &isFolder) || isFolder) {
    zm::utils::WriteLog(zm::utils::LOG_WARNING,
                        String::Format(L"Install mode slides version file %s is unavailable. Reset install mode slides path.",
                                       kVersionFile));
    ResetInstallMode();
    return false;
  }
  long version = 0;
  // The version is compared only after a successful read, so the initial 0 never decides anything.
  if (ReadInstalledVersion(file, version) && version == zm::utils::kInstallSlidesVersion) return true;
  ResetInstallMode();
  return false;
}

}  // namespace impl

namespace zm::utils {

String InstallSlidesBase(const String& slidesPagePath) {
  String path = slidesPagePath;
  for (auto& c : path) {
    if (c == L'\\') c = L'/';
  }
  const std::size_t slash = path.rfind(L'/');
  if (slash != String::npos) path.erase(slash);
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const unsigned char c : path.ToUtf8()) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  return String(("file://" + encoded).c_str());
}

String RewriteInstallSlides(const String& text, const String& base) {
  // The base goes into a replacement format, where "$" is special.
  std::wstring literal;
  for (const wchar_t c : base) {
    literal += c;
    if (c == L'$') literal += L'$';
  }
  std::wstring out = text;
  out = std::regex_replace(out, std::wregex(L"src=\""), L"src=\"" + literal + L"/");
  out = std::regex_replace(out, std::wregex(L"url\\("), L"url(" + literal + L"/");
  // Has to run before the next replacement: the blank after "=" keeps in-page anchors from
  // matching its pattern, and HTML allows a blank there. Without it "#" would turn into an address
  // in the slides' folder.
  out = std::regex_replace(out, std::wregex(L"href=\"#\""), std::wstring(L"href= \"#\""));
  out = std::regex_replace(out, std::wregex(L"href=\""), L"href=\"" + literal + L"/");
  return String(out);
}

String LoadInstallSlides(const String& slidesPagePath) {
  try {
    std::string bytes;
    ReadFileSafe(slidesPagePath.c_str(), bytes);
    if (bytes.empty()) {
      // Nothing failed in the system: an empty page counts as unreadable.
      ZM_THROW_SYSFO(platform::SystemError::FromErrno(EIO), SFO_READ_FILE, slidesPagePath.c_str(),
                     nullptr);
    }
    return RewriteInstallSlides(String(bytes.c_str()), InstallSlidesBase(slidesPagePath));
  } catch (const Exception& e) {
    WriteLog(LOG_WARNING, String::Format(L"%s: %s", e.What(), e.Message().c_str()));
    return String();
  }
}

}  // namespace zm::utils
