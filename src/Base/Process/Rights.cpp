/*
 * Combines the effective uid with an environment override that can only turn the answer to false.
 */
#include "Base/Process/Rights.h"

#include <unistd.h>

#include <cstdlib>

namespace zm::utils {

bool IsUserAdmin() {
  const char* notAdmin = std::getenv(kNotAdministratorVariable);
  // A variable that is set to the empty text does not count.
  return ::geteuid() == 0 && !(notAdmin && *notAdmin);
}

}  // namespace zm::utils
