#pragma once
// Paths cross from zm::String to the system as UTF-8 bytes, with trailing
// separators removed (a folder named with or without its final "/" is the
// same folder); the root "/" stays itself.

#include <string>

#include "Base/Text/String.h"

namespace zm::utils {

std::string ToNativePath(const wchar_t* path);
inline std::string ToNativePath(const String& path) { return ToNativePath(path.c_str()); }

String FromNativePath(const std::string& path);

// The text before the last "/" or "\" (empty when there is none).
std::string FolderPart(const std::string& path);
// The text after the last "/" or "\" (the whole text when there is none).
std::string NamePart(const std::string& path);

}  // namespace zm::utils
