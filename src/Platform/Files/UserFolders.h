#pragma once
// The user's own folders of the freedesktop base-directory rules: an
// absolute $XDG_CONFIG_HOME / $XDG_STATE_HOME, else ~/.config / ~/.local/state.

#include <string>

#include "Platform/Errors/SystemError.h"

namespace zm::platform {

bool UserConfigFolder(std::string& path, SystemError* error = nullptr);
bool UserStateFolder(std::string& path, SystemError* error = nullptr);

// Creates folder (mode 0700) and the folders above it that are missing.
bool CreateFolders(const std::string& folder, SystemError* error = nullptr);

}  // namespace zm::platform
