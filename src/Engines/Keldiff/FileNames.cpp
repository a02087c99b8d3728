#include "Engines/Keldiff/FileNames.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>

#include "Base/Files/NativePath.h"
#include "Platform/FileDescriptor.h"

namespace keldiff {

int GetFileSize(const zm::String& path) {
  zm::platform::FileDescriptor file(::open(zm::utils::ToNativePath(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return 0;
  const off_t end = ::lseek(file.get(), 0, SEEK_END);
  if (end < 0) return 0;
  return end > INT_MAX ? -1 : static_cast<int>(end);
}

zm::String GetExtension(const zm::String& path) {
  const auto dot = path.rfind(L'.');
  return dot == zm::String::npos ? path : path.substr(dot + 1);
}

zm::String StripExtension(const zm::String& path) {
  const auto dot = path.rfind(L'.');
  return dot == zm::String::npos ? path : path.substr(0, dot);
}

}  // namespace keldiff
