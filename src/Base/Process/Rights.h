#pragma once
// What the process may do: whether it runs as administrator and whether it
// may work in a folder. There is no elevation on this platform: the
// administrator is the superuser (effective uid 0), and folder access is
// proven by really writing there.
//
// Tests, which often run as root, fake the other answers:
//   VELMORA_TEST_NOT_ADMIN           set: the process is no administrator
//   VELMORA_TEST_NO_FOLDER_ACCESS    a folder: it and everything below it
//                                    count as not accessible

#include "Base/Text/String.h"

namespace zm::utils {

constexpr const char* kNotAdministratorVariable = "VELMORA_TEST_NOT_ADMIN";
constexpr const char* kNoFolderAccessVariable = "VELMORA_TEST_NO_FOLDER_ACCESS";

bool IsUserAdmin();

// The process may read, write and enter the folder.
bool CheckFolderAccess(const wchar_t* folder);

// Empty when the current folder cannot be had.
String GetCurrentDirectoryString();

bool CanAccessCurrentDirectory();

}  // namespace zm::utils
