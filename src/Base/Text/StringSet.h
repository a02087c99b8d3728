#pragma once
// An ordered set of texts (ordered by code units); not synchronised, its
// owner guards it.

#include <set>

#include "Base/Text/String.h"

namespace zm::utils {

class StringSet {
 public:
  void Insert(const String& text) { items_.insert(text); }
  // True when the text was there and is gone now.
  bool Remove(const String& text) { return items_.erase(text) != 0; }
  bool Contains(const String& text) const { return items_.count(text) != 0; }
  std::set<String> GetAll() const { return items_; }

  bool operator==(const StringSet& other) const { return items_ == other.items_; }
  bool operator!=(const StringSet& other) const { return items_ != other.items_; }

 private:
  std::set<String> items_;
};

}  // namespace zm::utils
