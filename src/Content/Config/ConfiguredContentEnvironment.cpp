/*
 * Forwards each of the content model's questions at call time to the paths, the integrity queries
 * or the configuration, so no answer is cached here.
 */
#include "Content/Config/ConfiguredContentEnvironment.h"

#include "Base/Files/LauncherPaths.h"
#include "Content/Config/ContentQueries.h"
#include "Content/Config/LauncherInfo.h"

namespace zm::utils {

std::shared_ptr<const ConfiguredContentEnvironment> ConfiguredContentEnvironment::Shared() {
  static const auto shared = std::make_shared<const ConfiguredContentEnvironment>();
  return shared;
}

String ConfiguredContentEnvironment::GetInstallationFolder() const {
  const wchar_t* folder = LauncherPaths::Instance().GetPaths().GetWorkingDirUnc();
  return folder ? String(folder) : String();
}

bool ConfiguredContentEnvironment::IsIntegrityRequestedForPart(const String& part) const {
  // The qualified name reaches the free function; unqualified, it would find this member and
  // recurse without end.
  return utils::IsIntegrityRequestedForPart(part);
}

String ConfiguredContentEnvironment::GetPartVersion(const String& part) const {
  return LauncherInfoSingle::Instance()->GetPartVersion(part);
}

}  // namespace zm::utils
