/*
 * Keeps, reads back and judges the last accepted update answer of a part. The folder must be ready
 * before a copy is written into it; both steps turn a SysException into an UpdateInfoError, so the
 * caller gets a value to test. Reading turns the same failure into empty text, which the later
 * checks treat as no copy. The judgement parses that text, compares its target and versions with
 * the installed part, and registers it when the versions match, because registration decides
 * between using the copy and asking the service.
 */
#include "Update/Actions/ServiceQuery/LocalUpdateXml.h"

#include <utility>

#include "Base/Errors/Exception.h"
#include "Base/Errors/SysFOException.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/FileOperations.h"
#include "Base/Files/SafeFileOperations.h"
#include "Base/Files/WholeFile.h"
#include "Base/Log/Log.h"
#include "Content/Config/ContentQueries.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/ContentTexts.h"
#include "Platform/Errors/WindowsErrors.h"
#include "Update/Actions/ServiceQuery/PatchRegistration.h"
#include "Update/Actions/ServiceQuery/UpdateInfoAnswer.h"

using zm::utils::ConfiguredText;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

zm::String GetLocalUpdateXmlPath(const zm::String& part) {
  return zm::utils::GetPartWorkFolder(part) + L"update.xml";
}

std::optional<UpdateInfoError> PreparePartWorkFolder(const zm::String& part) {
  const zm::String folder = zm::utils::GetPartWorkFolder(part);
  try {
    WriteLog(LOG_INFO, zm::String::Format(L"Create update work folder: path=\"%s\"", folder));
    zm::utils::SysCreateComplexFolder(folder.c_str());
    WriteLog(LOG_INFO, zm::String::Format(L"Try access patch work folder: path=\"%s\"", folder));
    zm::utils::SysTestFolder(folder.c_str());
  } catch (const zm::SysException& failure) {
    WriteLog(LOG_ERROR, zm::String::Format(L"%s: %s", failure.What(), failure.Message()));
    return UpdateInfoError(ConfiguredText(L"APP_ERROR_FILE_IO"), zm::String(zm::utils::GetUpdateTargetPartText(part)),
                           false);
  }
  return std::nullopt;
}

std::optional<UpdateInfoError> SaveLocalUpdateXml(const zm::String& part, const std::string& body) {
  const zm::String path = GetLocalUpdateXmlPath(part);
  try {
    // Stands inside the try as well, so an exception from this step fails the save with the same
    // errors as the write itself.
    zm::utils::RemoveLeftoverTempFiles(path.c_str());
    zm::utils::WriteFileSafe(path.c_str(), body.data(), body.size());
  } catch (const zm::SysException& failure) {
    WriteLog(LOG_ERROR, zm::String::Format(L"%s: %s", failure.What(), failure.Message()));
    // Only a full disk gets its own text, with the drive root of the path filled in; any other
    // code falls back to the general file error.
    zm::String message =
        failure.GetErrorCode() == zm::win32::ERROR_DISK_FULL
            ? zm::String::Format(ConfiguredText(L"APP_ERROR_DISK_FULL1").c_str(), zm::utils::GetPathDriveRoot(path))
            : ConfiguredText(L"APP_ERROR_FILE_IO");
    return UpdateInfoError(std::move(message), zm::String(zm::utils::GetUpdateTargetPartText(part)), false);
  }
  return std::nullopt;
}

zm::String ReadLocalUpdateXml(const zm::String& part) {
  zm::String text;
  try {
    zm::utils::ReadUtf8File(GetLocalUpdateXmlPath(part), &text);
  } catch (const zm::SysException&) {
    // Drops whatever a failed read may have left, so callers need to test only for empty text.
    text.clear();
  }
  return text;
}

// Reads the whole copy instead of asking whether the file exists, so an empty or unreadable file
// counts as no copy.
bool HasLocalUpdateXml(const zm::String& part) { return !ReadLocalUpdateXml(part).empty(); }

std::optional<zm::String> FindPartWithLocalUpdateXml() {
  zm::Content::Names parts;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    parts = config->GetContent().GetPartNames();
  }
  for (const zm::String& part : parts) {
    if (HasLocalUpdateXml(part)) return part;
  }
  return std::nullopt;
}

LocalUpdateXmlVerdict JudgeLocalUpdateXml(const zm::String& part, zm::PatchInfo& info,
                                          std::optional<zm::PatchInfo>& previous) {
  if (zm::utils::IsSystemPart(part)) {
    WriteLog(LOG_INFO, L"System update.");
    return VERDICT_CLEAN;
  }
  const zm::String text = ReadLocalUpdateXml(part);
  if (text.empty()) return VERDICT_CLEAN;
  std::optional<zm::PatchInfo> local = ParseUpdateInfo(text, true);
  if (!local) return VERDICT_CLEAN;
  WriteLog(LOG_INFO, L"Parsing of local update.xml is finished.");
  // A copy is kept in the folder of its own target; one that names another
  // part is not this part's and says nothing about it.
  if (local->target != part) {
    WriteLog(LOG_WARNING,
             zm::String::Format(L"Local update.xml of part %s is for target \"%s\"", part, local->target));
    return VERDICT_CLEAN;
  }
  zm::String installed;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    installed = config->GetPartVersion(part);
  }
  if (local->version_from == installed) {
    if (local->AreAllPartsLatest()) {
      WriteLog(LOG_ERROR, L"Target is up to date, but update.xml exist");
      return VERDICT_CLEAN;
    }
    info = std::move(*local);
    if (RegisterPatchInfo(info)) return VERDICT_USE_LOCAL;
    // The move has already filled info; it is emptied again so that VERDICT_ASK does not come with
    // the old copy's data.
    info.Clear();
    return VERDICT_ASK;
  }
  // With 1.2 installed, a copy from 1.1 to 1.2 passes silently as an update already made, while
  // one from 1.0 to 1.1 is logged; both go on to be compared. An empty version_to is not logged
  // either.
  if (!local->version_to.empty() && local->version_to != installed) {
    WriteLog(LOG_WARNING, zm::String::Format(L"Mismatch of \"%s\" versions: my version_from is \"%s\", got \"%s\"",
                                             part, installed, local->version_from));
  }
  previous = std::move(local);
  WriteLog(LOG_INFO, L"Old update.xml found. Checking for relevance...");
  return VERDICT_COMPARE;
}
