#pragma once
// Reading the launcher's configuration file into the configuration's
// fields: every key the launcher knows, each with its checks, in the file's
// order.

#include "Base/Text/String.h"
#include "Content/Config/LauncherInfo.h"

namespace zm::utils {

class ConfigFileReader {
 public:
  // path names the file in warnings only.
  ConfigFileReader(LauncherInfo::Data& data, String path) : data_(data), path_(std::move(path)) {}

  // Applies every key of the document; 0 when it is no XML (the values
  // applied before a failure stay).
  int Apply(const String& text);

 private:
  LauncherInfo::Data& data_;
  String path_;
};

}  // namespace zm::utils
