#pragma once
// The chains description: the parts, application types, targets and chains
// the game declares, read from a custom file or the built-in one. Faults in
// references are logged and the reading goes on.

#include "Base/Text/String.h"
#include "Content/Model/ContentTypes.h"

namespace zm::content {

class ChainsDescription {
 public:
  // A custom file, falling back to the built-in description when it fails.
  void LoadWithFallback(const String& customPath);
  // Empty path: the built-in description. Throws on a broken description.
  void Load(const String& path);

  const ChainsConfig& Declared() const { return declared_; }

  bool operator==(const ChainsDescription& other) const { return declared_ == other.declared_; }

 private:
  ChainsConfig declared_;
};

}  // namespace zm::content
