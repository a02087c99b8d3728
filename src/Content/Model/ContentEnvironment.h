#pragma once
// What the content model asks of the installation around it: its folder,
// whether an integrity check waits for a part, and which version of a part
// is installed. The configuration answers; a model without one reads the
// current folder, has no check waiting and knows no version.

#include "Base/Text/String.h"

namespace zm::content {

class ContentEnvironment {
 public:
  virtual ~ContentEnvironment() = default;

  // The folder that holds app_type.xml; empty: the current folder.
  virtual String GetInstallationFolder() const = 0;
  virtual bool IsIntegrityRequestedForPart(const String& part) const = 0;
  // "unknown" when none is installed.
  virtual String GetPartVersion(const String& part) const = 0;
};

}  // namespace zm::content
