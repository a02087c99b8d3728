#pragma once
// Windows file names stay in data and texts ("sorvo.exe", "7z.dll"); where a
// name meets the operating system it is mapped once, here: ".exe" is dropped
// and ".dll" becomes ".so" (the letter case of the extension does not matter).

#include <string>

namespace zm::platform {

// Maps the last component of a path (UTF-8); other names pass unchanged, and
// so does a name the mapping would turn into "." or ".." ("..exe", "...exe").
std::string NativeFileName(const std::string& path);

}  // namespace zm::platform
