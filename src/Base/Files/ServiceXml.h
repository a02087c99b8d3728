#pragma once
// The service file a patch may carry, "_service/service.xml": the game files
// the installation must delete, as paths relative to the game folder. Every
// entry is checked: one that would reach outside the game folder is refused,
// and the entries are deleted with DeletePathBeneathSafe, which never follows
// a link out of the game folder.

#include <vector>

#include "Base/Text/String.h"

namespace zm {

class ServiceXml {
 public:
  explicit ServiceXml(const String& root = String());

  // The folder that holds "_service"; trailing "\" and "/" are dropped.
  void SetRoot(const String& root);
  String GetRoot() const { return root_; }

  static String GetServiceFileRelativePath();
  String GetServiceFilePath() const;

  // False when there is no readable service file (silently) or it is not XML.
  bool Load();
  // Appends the entries of a whole service file; false when it is not XML.
  bool parseConent(const String& text);

  int GetFilesToDeleteCount() const { return static_cast<int>(files_.size()); }
  // The empty text for an index out of range.
  String GetFileToDelete(int index) const;

 private:
  String root_;
  std::vector<String> files_;
};

}  // namespace zm
