#pragma once
// The content model's questions about the installation, answered by the
// named paths (its folder) and the process-wide configuration (its integrity
// options and part versions).

#include <memory>

#include "Content/Model/ContentEnvironment.h"

namespace zm::utils {

class ConfiguredContentEnvironment : public content::ContentEnvironment {
 public:
  // One for every model the configuration holds.
  static std::shared_ptr<const ConfiguredContentEnvironment> Shared();

  // The working folder of the named paths; empty before they are filled.
  String GetInstallationFolder() const override;
  bool IsIntegrityRequestedForPart(const String& part) const override;
  String GetPartVersion(const String& part) const override;
};

}  // namespace zm::utils
