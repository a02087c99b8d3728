#include "Content/Config/ConfiguredContentEnvironment.h"

#include "Content/Config/ContentQueries.h"
#include "Content/Config/LauncherInfo.h"

namespace zm::utils {

std::shared_ptr<const ConfiguredContentEnvironment> ConfiguredContentEnvironment::Shared() {
  static const auto shared = std::make_shared<const ConfiguredContentEnvironment>();
  return shared;
}

bool ConfiguredContentEnvironment::IsIntegrityRequestedForPart(const String& part) const {
  return utils::IsIntegrityRequestedForPart(part);
}

String ConfiguredContentEnvironment::GetPartVersion(const String& part) const {
  return LauncherInfoSingle::Instance()->GetPartVersion(part);
}

}  // namespace zm::utils
