#pragma once
// The launcher's configuration file as a document: every setting the
// launcher keeps, the optional ones only once they were read or set.

#include <boost/property_tree/ptree.hpp>

#include "Content/Config/LauncherInfo.h"

namespace zm::utils {

class ConfigFileWriter {
 public:
  explicit ConfigFileWriter(const LauncherInfo::Data& data) : data_(data) {}

  boost::property_tree::wptree Build() const;

 private:
  const LauncherInfo::Data& data_;
};

}  // namespace zm::utils
