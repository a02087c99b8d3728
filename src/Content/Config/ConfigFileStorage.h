#pragma once
// The configuration file on disk: read whole and written in one piece, both
// under the configuration lock the tray updater takes too, so neither
// program ever sees the other's half-written file.

#include <boost/property_tree/ptree.hpp>

#include "Base/Text/String.h"

namespace zm::utils {

class ConfigFileStorage {
 public:
  explicit ConfigFileStorage(String path) : path_(std::move(path)) {}

  // The whole text; false with a reason when it cannot be read. exists
  // tells whether a file was found at all.
  bool Read(String& text, int* exists = nullptr, String* error = nullptr) const;
  // Writes the document with tab indents and CR LF line ends; throws when
  // the lock cannot be taken or the file cannot be written.
  void Write(const boost::property_tree::wptree& tree) const;

 private:
  String path_;
};

}  // namespace zm::utils
