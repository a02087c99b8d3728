#pragma once
// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path, else ~/.config.

#include <string>

#include "Platform/Errors/SystemError.h"

namespace zm::platform {

bool UserConfigFolder(std::string& path, SystemError* error = nullptr);

// Creates folder (mode 0700) and the folders above it that are missing.
bool CreateFolders(const std::string& folder, SystemError* error = nullptr);

}  // namespace zm::platform
