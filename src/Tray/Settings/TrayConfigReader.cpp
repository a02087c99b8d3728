/*
 * Fills the process-wide configuration record from the launcher's file in layers: defaults first,
 * then each usable key from the parsed document.
 */
#include "Tray/Settings/TrayConfigReader.h"

#include "Base/Errors/Exception.h"
#include "Base/Log/Log.h"
#include "Base/Xml/XmlDocument.h"
#include "Content/Config/SharedConfigKeys.h"

namespace zm::utils {

void SetTrayConfigDefaults(LauncherInfo& config) { SetSharedConfigDefaults(config.Fields()); }

bool LoadTrayConfigFromData(LauncherInfo& config, const String& path, const String& text) {
  xml::Document document;
  if (!document.Parse(text)) {
    WriteLog(LOG_WARNING, String::Format(L"Configuration file is not a valid xml document: %s", path));
    ZM_THROW_USR(L"Inner error!");
  }
  ReadSharedConfigKeys(document.AsNode(), path, config.Fields());
  return true;
}

bool LoadTrayConfiguration(const String& path, String* error) {
  // Defaults go in before the file is read, so they are already in place when reading fails and
  // false is returned.
  SetTrayConfigDefaults(*LauncherInfoSingle::Instance());
  String text;
  if (!LauncherInfo::ReadConfigFile(path, text, nullptr, error)) return false;
  return LoadTrayConfigFromData(*LauncherInfoSingle::Instance(), path, text);
}

}  // namespace zm::utils
