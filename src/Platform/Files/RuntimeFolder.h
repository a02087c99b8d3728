#pragma once
// The private per-user folder that holds what the programs share between
// their processes: lock files, event files, sockets, exit words. It stands
// in for the session namespace of named kernel objects.
//
// $VELMORA_RUNTIME_DIR (tests), else $XDG_RUNTIME_DIR/velmora, else
// /tmp/velmora-<uid>. It must be a real folder (not a link), owned by the
// effective user and closed to everyone else; it is created with mode 0700.

#include <string>

#include "Platform/Errors/SystemError.h"

namespace zm::platform {

constexpr const char* kRuntimeFolderVariable = "VELMORA_RUNTIME_DIR";

// False (with the reason) when the folder cannot be made or fails the checks.
bool GetRuntimeFolder(std::string& path, SystemError* error = nullptr);

// Creates path with mode 0700 when missing, then checks it as above.
bool EnsurePrivateFolder(const std::string& path, SystemError* error = nullptr);

}  // namespace zm::platform
