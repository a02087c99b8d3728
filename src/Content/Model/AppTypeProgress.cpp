#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <sstream>

#include "Content/Config/LauncherInfo.h"
#include "Base/Errors/Exception.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Log/Log.h"
#include "Base/Text/TextConversion.h"
#include "Base/Files/WholeFile.h"
#include "Content/Model/Content.h"
#include "Content/Config/ContentQueries.h"

namespace zm {

namespace pt = boost::property_tree;

namespace {

String AppTypeFilePath() {
  return String::Format(L"%s/%s", utils::LauncherPaths::Instance().GetPaths().GetWorkingDirUnc(), L"app_type.xml");
}

[[noreturn]] void RaiseSaveFailure(const String& path) {
  utils::WriteLog(utils::LOG_ERROR, String::Format(L"Save IPC config file: path=\"%s\"", path));
  throw UsrException(L"Save IPC config file", path, 0, String());
}

}  // namespace

String Content::GetLastAppTypePart() const {
  String last;
  for (const String& part : selected_parts_) {
    if (!IsPartCompleted(part) || utils::IsIntegrityRequestedForPart(part)) break;
    if (GetPartInfo(part).HasAppType()) last = part;
  }
  return last;
}

String Content::GetAppTypeToSave() const {
  const String type = GetPartInfo(GetLastAppTypePart()).GetEffectiveAppType();
  return type.empty() ? declared_.initial_app_type : type;
}

void Content::SaveAppTypeFile() {
  if (selected_parts_.empty()) {
    utils::WriteLog(utils::LOG_WARNING, L"Trying to save apptype in uninitialized state.");
    return;
  }
  const String path = AppTypeFilePath();
  const String appType = GetAppTypeToSave();
  const String target = utils::GetPreferredTarget();

  pt::ptree document;
  pt::ptree& protocol = document.add("protocol", "");
  protocol.put("<xmlattr>.name", "app_type");
  protocol.put("<xmlattr>.version", "3.0");
  protocol.add("app_type", utils::ToAnsiString(appType));
  protocol.add("switch_to_type", utils::ToAnsiString(target));
  std::ostringstream text;
  pt::write_xml(text, document, pt::xml_writer_make_settings<std::string>(' ', 4, "utf-8"));
  // Written beside and renamed over the old file, so a failure never loses
  // the installation's state.
  const std::string bytes = text.str();
  utils::RemoveLeftoverTempFiles(path.c_str());
  utils::WriteFileSafe(path.c_str(), bytes.data(), bytes.size());

  switch_to_type_ = GetPartInfo(selected_parts_.back()).GetEffectiveAppType();
  active_type_ = appType;
}

void Content::SaveAppTypeFileOrThrow() {
  try {
    SaveAppTypeFile();
  } catch (...) {
    RaiseSaveFailure(AppTypeFilePath());
  }
}

void Content::SyncAppTypeFile() {
  const String initial = declared_.initial_app_type;
  if (active_type_ == initial && switch_to_type_ == utils::GetPreferredTarget()) return;

  int last = -1;
  for (int i = GetPartCount() - 1; i >= 0; --i) {
    const PartInfo info = GetPartInfoByIndex(i);
    if (info.HasAppType() && info.GetEffectiveAppType() == active_type_) {
      last = i;
      break;
    }
  }
  int justified = -1;
  for (int i = 0; i <= last; ++i) {
    const String part = GetPartName(i);
    if (utils::IsIntegrityRequestedForPart(part) ||
        utils::LauncherInfoSingle::Instance()->GetPartVersion(part) == L"unknown") {
      break;
    }
    if (GetPartInfo(part).HasAppType()) justified = i;
  }

  ProcessingStateGuard guard(*this);
  for (int i = 0; i <= justified; ++i) SetPartCompleted(GetPartName(i), true);
  String type = GetPartInfoByIndex(justified).GetEffectiveAppType();
  if (type.empty()) type = initial;
  if (active_type_ == type && switch_to_type_ == utils::GetPreferredTarget()) return;
  try {
    SaveAppTypeFile();
  } catch (...) {
    RaiseSaveFailure(AppTypeFilePath());
  }
}

}  // namespace zm
