#pragma once
// A place the stats_info document is handed to.

#include <string>

namespace stats {

class IStatisticStorage {
 public:
  // text: the document, UTF-8.
  virtual bool Store(const std::string& text) = 0;

 protected:
  // Stores are owned through shared pointers made from their own type.
  ~IStatisticStorage() = default;
};

}  // namespace stats
