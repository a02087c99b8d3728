#pragma once
// The file that stands for a named kernel object: "<safe name><suffix>" in
// the private runtime folder, so only this user's processes can reach it.

#include <string>

#include "Platform/Errors/SystemError.h"

namespace zm::platform {

// Creates the object's file when missing and gives its path; false when the
// runtime folder fails its checks or the file cannot be made.
bool CreateNamedObjectFile(const std::string& name, const char* suffix, std::string& path, SystemError* error);

// Opens (creating, mode 0600) the object's file for reading and writing; -1
// on failure. Links are refused, and so is anything but a regular file.
int OpenNamedObjectFile(const std::string& path, SystemError* error);

}  // namespace zm::platform
