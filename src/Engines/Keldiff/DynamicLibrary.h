#pragma once
// A library loaded at run time by its Windows name ("librsync.dll"): the
// name is mapped where it meets the system, and a bare name is looked for in
// the executable's folder first, as the Windows loader does.

#include "Base/Text/String.h"

namespace keldiff {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  bool Load(const zm::String& path);
  void Unload();
  bool IsLoaded() const { return handle_ != nullptr; }
  // Null when the library lacks the function.
  void* Function(const char* name) const;

 private:
  void* handle_ = nullptr;
};

}  // namespace keldiff
