/*
 * Measures files and splits diff paths at their last dot, which is how a decode learns its method
 * from the diff's name.
 */
#include "Engines/Keldiff/FileNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "Base/Files/NativePath.h"
#include "Platform/Files/FileDescriptor.h"

namespace keldiff {

int GetFileSize(const zm::String& path) {
  // Not blocking: a pipe's size is asked for without waiting for its writer.
  zm::platform::FileDescriptor file(
      ::open(zm::utils::ToNativePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return 0;
  struct stat info;
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  // The size is compared before narrowing, so 2147483648 bytes give -1 and not an overflowed
  // number.
  return info.st_size > INT_MAX ? -1 : static_cast<int>(info.st_size);
}

// The whole path is searched, folders included. "a.rdiff" gives "rdiff", and "a." gives an empty
// text.
zm::String GetExtension(const zm::String& path) {
  const auto dot = path.rfind(L'.');
  return dot == zm::String::npos ? path : path.substr(dot + 1);
}

zm::String StripExtension(const zm::String& path) {
  const auto dot = path.rfind(L'.');
  return dot == zm::String::npos ? path : path.substr(0, dot);
}

}  // namespace keldiff
