#pragma once
// The version a restarted launcher commits ("-commit <version>"): digits
// and dots only, checked by the instance that sends it and by the one that
// receives it.

#include "Base/Text/String.h"

namespace zm::utils {

bool IsCommittableVersion(const String& version);

}  // namespace zm::utils
