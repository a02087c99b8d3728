#include "Platform/Processes/ProgramModule.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace zm::platform {

namespace {

// The folder of the program's file, read from the kernel itself: no
// replaced /proc root and no environment decides what gets loaded.
bool ProgramFolder(std::string& folder, std::string& why) {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
    why = std::string("the program's file cannot be read from /proc/self/exe: ") +
          std::strerror(length < 0 ? errno : ENAMETOOLONG);
    return false;
  }
  const std::string path(buffer.data(), static_cast<std::size_t>(length));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    why = "the program's file has no folder: " + path;
    return false;
  }
  folder = path.substr(0, slash);
  return true;
}

}  // namespace

void* LoadProgramModuleFunction(const std::string& moduleName, const char* functionName, std::string& why) {
  if (moduleName.empty() || moduleName.find('/') != std::string::npos) {
    why = "not a plain file name: " + moduleName;
    return nullptr;
  }
  std::string folder;
  if (!ProgramFolder(folder, why)) return nullptr;
  const std::string path = folder + "/" + moduleName;
  // Global, so that what the program's plug-ins look up in the process (the
  // toolkit among it) is found as when the program linked it.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!module) {
    const char* text = ::dlerror();
    why = text ? text : path + ": cannot be loaded";
    return nullptr;
  }
  ::dlerror();
  void* function = ::dlsym(module, functionName);
  if (!function) {
    const char* text = ::dlerror();
    why = text ? text : path + ": no function " + functionName;
    return nullptr;
  }
  return function;
}

}  // namespace zm::platform
