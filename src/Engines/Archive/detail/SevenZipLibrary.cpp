/*
 * Loads the 7-Zip library, checks that it speaks the interface declared for it, and keeps the two
 * functions the engine calls. Load resolves the name, opens the module and lets pvt_Bind test and
 * bind it; a refusal is logged and ends in Unload, so the next Load starts afresh. create_ is the
 * mark of a bound library. All state sits behind one recursive mutex, because Load calls Unload
 * while it holds the lock.
 */
#include "Engines/Archive/detail/SevenZipLibrary.h"

#include <dlfcn.h>

#include <string>

#include "Base/Files/NativePath.h"
#include "Base/Log/Log.h"
#include "Platform/Files/NativeFileName.h"
#include "Platform/Processes/ProcessImage.h"

namespace zm::archive {

using namespace detail;

const wchar_t* const kSevenZipLibraryName = L"7z.dll";

namespace {

void LogRefusal(const String& name, const String& reason) {
  utils::WriteLog(utils::LOG_WARNING, String::Format(L"patch extraction. %s refused: %s", name, reason));
}

// Where a library name leads: a bare name to the program's own folder, so
// that no search path can put another file in its place.
bool ResolveLibraryPath(const String& name, std::string& path, String& reason) {
  const std::string native = platform::NativeFileName(name.ToUtf8());
  // The test runs on the native form of the name; a relative path with a slash is left for dlopen
  // to take from the current directory.
  if (native.find('/') != std::string::npos) {
    path = native;
    return true;
  }
  std::string executable;
  platform::SystemError error;
  if (!platform::ExecutablePath(0, executable, &error)) {
    reason = String::Format(L"the program's folder is unknown (%S)", error.text);
    return false;
  }
  // dlopen searches the system's library folders for a name without a slash; the slash joined in
  // here makes it open just this file.
  path = utils::FolderPart(executable) + "/" + native;
  return true;
}

// Gives null for a missing export, so callers test the result before they call it.
template <typename Function>
Function Symbol(void* module, const char* name) {
  return reinterpret_cast<Function>(::dlsym(module, name));
}

}  // namespace

// Built at the first call, which the language makes safe between threads, and destroyed at exit,
// when the destructor unloads the module.
SevenZipLibrary& SevenZipLibrary::Instance() {
  static SevenZipLibrary library;
  return library;
}

SevenZipLibrary::~SevenZipLibrary() { Unload(); }

bool SevenZipLibrary::Load(const String& name) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Another name replaces the loaded library; the same name with create_ set returns at once.
  if (loadedName_ != name) {
    Unload();
    loadedName_ = name;
  }
  if (create_) return true;
  if (module_) {
    // A module whose earlier release failed.
    ::dlclose(module_);
    module_ = nullptr;
  }
  std::string path;
  String reason;
  if (!ResolveLibraryPath(name, path, reason)) {
    LogRefusal(name, reason);
    Unload();
    return false;
  }
  // RTLD_NOW makes an unresolved symbol fail here and not in the middle of an extraction;
  // RTLD_LOCAL keeps the module's symbols out of libraries loaded later.
  module_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module_) {
    // dlerror clears its message as it returns it, so it is called once and the pointer kept.
    const char* text = ::dlerror();
    LogRefusal(name, String(text ? text : "dlopen failed"));
    Unload();
    return false;
  }
  if (!pvt_Bind()) {
    Unload();
    return false;
  }
  return true;
}

// Asks for the interface kind before anything creates an object, since a call through a differing
// vtable would run the wrong method.
bool SevenZipLibrary::pvt_Bind() {
  const auto moduleProp = Symbol<GetModulePropFunction>(module_, "GetModuleProp");
  if (!moduleProp) {
    LogRefusal(loadedName_, L"older than 23.01 (no module properties)");
    return false;
  }
  PropVariant kind{};
  PropVariant version{};
  const HRESULT kindResult = moduleProp(kModuleInterfaceType, &kind);
  const HRESULT versionResult = moduleProp(kModuleVersion, &version);
  // Kind 0: interfaces without a virtual destructor, as declared here.
  if (kindResult != win32::S_OK || kind.vt != VT_UI4 || kind.ulVal != 0) {
    LogRefusal(loadedName_, L"another interface kind");
    return false;
  }
  // The major number is in the upper 16 bits, the minor in the lower: 23.01 is 23 * 65536 + 1 =
  // 1507329, and 22.01, at 1441793, is refused.
  if (versionResult != win32::S_OK || version.vt != VT_UI4 || version.ulVal < kOldestLibraryVersion) {
    LogRefusal(loadedName_, String::Format(L"version %u.%02u is older than 23.01", version.ulVal >> 16,
                                           version.ulVal & 0xFFFF));
    return false;
  }
  const auto create = Symbol<CreateObjectFunction>(module_, "CreateObject");
  const auto variantClear = Symbol<VariantClearFunction>(module_, "VariantClear");
  if (!create || !variantClear) {
    LogRefusal(loadedName_, L"CreateObject or VariantClear is missing");
    return false;
  }
  // Set together and only after every check, so a refused library leaves both null.
  create_ = create;
  variantClear_ = variantClear;
  return true;
}

bool SevenZipLibrary::IsLoaded() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return module_ != nullptr;
}

// Objects made by the library must be released before this, as their code goes with the module. If
// dlclose fails, the handle is kept for a later attempt.
void SevenZipLibrary::Unload() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  loadedName_.clear();
  create_ = nullptr;
  variantClear_ = nullptr;
  if (module_ && ::dlclose(module_) == 0) module_ = nullptr;
}

HRESULT SevenZipLibrary::CreateObject(const Guid* classId, const Guid* interfaceId, void** out) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!create_) return win32::E_FAIL;
  return create_(classId, interfaceId, out);
}

// Numbers and times lie in the record itself and need neither lock nor library. Emptying the value
// at the end makes a second clear harmless, as when ScopedPropVariant is cleared by hand and then
// destroyed.
void SevenZipLibrary::ClearVariant(PropVariant& value) {
  if (value.vt == VT_BSTR && value.bstrVal) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Without the library the text cannot be given back; leaking it is the
    // only safe choice.
    if (variantClear_) variantClear_(&value);
  }
  value = PropVariant{};
}

}  // namespace zm::archive
