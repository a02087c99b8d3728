#pragma once
// Whether the process may work in a folder, proven by really writing there.
//
// Tests, which often run as root, fake the other answer:
//   VELMORA_TEST_NO_FOLDER_ACCESS    a folder: it and everything below it
//                                    count as not accessible

#include "Base/Text/String.h"

namespace zm::utils {

constexpr const char* kNoFolderAccessVariable = "VELMORA_TEST_NO_FOLDER_ACCESS";

// The process may read, write and enter the folder.
bool CheckFolderAccess(const wchar_t* folder);

// Empty when the current folder cannot be had.
String GetCurrentDirectoryString();

bool CanAccessCurrentDirectory();

}  // namespace zm::utils
