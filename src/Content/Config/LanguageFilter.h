#pragma once
// Chooses the configuration's language among the supported ones that the
// localised texts know: the configured one if it stays, else the first
// supported one, else the user's system language.

#include <vector>

#include "Base/Text/String.h"
#include "Base/Xml/LocalizedResources.h"

namespace zm::utils {

class LanguageFilter {
 public:
  explicit LanguageFilter(const LocalizedResources& texts) : texts_(texts) {}

  // Keeps only supported languages the texts know (all the texts know when
  // none is left) and chooses the language among them. True when the
  // language was chosen anew; source names the configuration file in a
  // warning.
  bool Apply(std::vector<String>& supported, String& language, const String& source) const;

 private:
  const LocalizedResources& texts_;
};

}  // namespace zm::utils
