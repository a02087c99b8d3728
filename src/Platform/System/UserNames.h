#pragma once
// The two users a process can be told apart by: the one it runs as, and the
// one who logged in to the session it belongs to (they differ under sudo or
// su). Names are UTF-8.

#include <string>

#include "Platform/Errors/SystemError.h"

namespace zm::platform {

// The effective user's account name.
bool ProcessUserName(std::string& name, SystemError* error = nullptr);

// The account that owns the login session (the audit login uid, else the
// terminal's login record); the process user's when there is no record.
bool SessionUserName(std::string& name, SystemError* error = nullptr);

}  // namespace zm::platform
