#include "Platform/Files/NativeFileName.h"

#include <strings.h>

namespace zm::platform {
namespace {

bool EndsWithNoCase(const std::string& text, std::size_t nameStart, const char* suffix, std::size_t length) {
  return text.size() >= nameStart + length + 1 &&
         strncasecmp(text.c_str() + text.size() - length, suffix, length) == 0;
}

}  // namespace

std::string NativeFileName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // A bare ".exe" is a hidden file, not an extension; and a name is never
  // mapped to "." or "..", which would name the folder or its parent.
  if (EndsWithNoCase(path, nameStart, ".exe", 4)) {
    const std::string stem = path.substr(nameStart, path.size() - 4 - nameStart);
    if (stem == "." || stem == "..") return path;
    return path.substr(0, path.size() - 4);
  }
  if (EndsWithNoCase(path, nameStart, ".dll", 4)) return path.substr(0, path.size() - 4) + ".so";
  return path;
}

}  // namespace zm::platform
