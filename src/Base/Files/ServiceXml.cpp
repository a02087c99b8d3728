/*
 * Collects the paths that a patch wants removed; nothing is deleted here. Load reads the XML below
 * root_, empties files_ and lets parseConent fill it with the entries that pass the path check.
 * The root must be set before Load, and the results are then read by index.
 */
#include "Base/Files/ServiceXml.h"

#include "Base/Errors/Exception.h"
#include "Base/Files/FileInfo.h"
#include "Base/Log/Log.h"
#include "Base/Files/RelativePath.h"
#include "Base/Xml/XmlDocument.h"

namespace zm {

ServiceXml::ServiceXml(const String& root) { SetRoot(root); }

void ServiceXml::SetRoot(const String& root) {
  root_ = root;
  const bool rooted = !root_.empty() && root_[0] == L'/';
  root_.TrimRight(L"\\/");
  // Trimming turns "/" or "//" into an empty text, so the file system root is put back; a root
  // given as empty stays empty.
  if (root_.empty() && rooted) root_ = L"/";
}

String ServiceXml::GetServiceFileRelativePath() { return L"_service/service.xml"; }

String ServiceXml::GetServiceFilePath() const { return utils::JoinPath(root_, GetServiceFileRelativePath()); }

bool ServiceXml::Load() {
  String text;
  try {
    utils::ReadUtf8File(GetServiceFilePath(), &text);
  } catch (...) {
    return false;  // no service file in this patch
  }
  // parseConent only appends, so without this a second Load would keep the entries of the first.
  files_.clear();
  if (!parseConent(text)) {
    utils::WriteLog(utils::LOG_WARNING,
                    String::Format(L"Can't parse XML content at the file: %s", GetServiceFileRelativePath()));
    return false;
  }
  if (files_.empty()) {
    utils::WriteLog(utils::LOG_INFO, String::Format(L"Service file found(%s), but there are no files to delete",
                                                    GetServiceFilePath()));
  }
  return true;
}

bool ServiceXml::parseConent(const String& text) {
  try {
    xml::Document document;
    if (!document.Parse(text)) return false;
    for (xml::Node node = document.SelectSingleNode("/patch_service_info/files_to_delete/file"); node;
         node = node.NextElementSibling()) {
      String entry = node.Text();
      // An entry written as "\data\a.bin" is meant from the game folder, so its leading
      // backslashes go before the check for relative paths.
      entry.TrimLeft(L"\\");
      String relative;
      if (!utils::NormalizeRelativePath(entry, relative)) {
        utils::WriteLog(utils::LOG_WARNING,
                        String::Format(L"Service file entry refused, it leaves the game folder: \"%s\"", entry));
        continue;
      }
      files_.push_back(relative);
    }
    return true;
  } catch (...) {
    return false;
  }
}

String ServiceXml::GetFileToDelete(int index) const {
  return index < 0 || index >= GetFilesToDeleteCount() ? String() : files_[static_cast<std::size_t>(index)];
}

}  // namespace zm
