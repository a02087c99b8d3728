/*
 * Holds at most one dynamically loaded library through a handle that is null when nothing is
 * loaded. Load drops the old library first, so function pointers taken from it must not be used
 * after a new Load, an Unload or the destructor.
 */
#include "Engines/Keldiff/DynamicLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "Base/Files/NativePath.h"
#include "Platform/Files/NativeFileName.h"
#include "Platform/Processes/ProcessImage.h"

namespace keldiff {

DynamicLibrary::~DynamicLibrary() { Unload(); }

bool DynamicLibrary::Load(const zm::String& path) {
  Unload();
  const std::string name = zm::platform::NativeFileName(zm::utils::ToNativePath(path));
  if (name.empty()) return false;
  // A file present beside the program decides the outcome: if it fails to load, the system's
  // search is not tried.
  if (name.find('/') == std::string::npos) {
    std::string program;
    if (zm::platform::ExecutablePath(0, program)) {
      const std::string beside = zm::utils::FolderPart(program) + "/" + name;
      if (::access(beside.c_str(), F_OK) == 0) {
        handle_ = ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
        return handle_ != nullptr;
      }
    }
  }
  handle_ = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle_ != nullptr;
}

void DynamicLibrary::Unload() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

void* DynamicLibrary::Function(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

}  // namespace keldiff
