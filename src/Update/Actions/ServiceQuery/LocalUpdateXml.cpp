#include "Update/Actions/ServiceQuery/LocalUpdateXml.h"

#include "Base/Errors/Exception.h"
#include "Base/Files/FileInfo.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/Config/ContentQueries.h"

zm::String GetLocalUpdateXmlPath(const zm::String& part) {
  return zm::utils::GetPartWorkFolder(part) + L"update.xml";
}

zm::String ReadLocalUpdateXml(const zm::String& part) {
  zm::String text;
  try {
    zm::utils::ReadUtf8File(GetLocalUpdateXmlPath(part), &text);
  } catch (const zm::SysException&) {
    text.clear();
  }
  return text;
}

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
