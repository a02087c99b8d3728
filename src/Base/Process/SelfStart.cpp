/*
 * Launches a second instance of the running executable and looks up the module that contains this
 * code. RunSelf resolves the program's path, then its arguments, then starts it, giving up at the
 * first step that fails. GetOwnModuleHandle goes from its own address to the dynamic linker's
 * record, and from there to a handle.
 */
#include "Base/Process/SelfStart.h"

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

#include "Base/Errors/ErrorText.h"
#include "Base/Log/Log.h"
#include "Platform/Processes/ProcessImage.h"
#include "Platform/Processes/Processes.h"
#include "Platform/Errors/WindowsErrors.h"

namespace zm::utils {

bool RunSelf(bool elevated, const wchar_t* parameters) {
  if (elevated) {
    WriteLog(LOG_WARNING, FormatErrorCode(L"Unable to start the program elevated: there is no elevation on this system",
                                          win32::HResultFromWin32(win32::ERROR_NOT_SUPPORTED)));
    return false;
  }
  platform::SystemError error;
  std::string program;
  if (!platform::ExecutablePath(0, program, &error)) return false;
  std::vector<std::string> arguments;
  // An empty but non-null text does not select the own arguments; it is split like any other.
  if (parameters) {
    arguments = platform::SplitCommandLine(String(parameters).ToUtf8());
  } else if (!platform::GetOwnArguments(arguments, error)) {
    return false;
  }
  pid_t pid = 0;
  return platform::StartProgram(program, arguments, pid, error);
}

void* GetOwnModuleHandle() {
  Dl_info info{};
  link_map* module = nullptr;
  // dladdr1 answers 0 on failure; RTLD_DL_LINKMAP makes it fill in the link_map of the object that
  // contains the address.
  if (!::dladdr1(reinterpret_cast<void*>(&GetOwnModuleHandle), &info, reinterpret_cast<void**>(&module),
                 RTLD_DL_LINKMAP) ||
      !module) {
    return nullptr;
  }
  // The program itself has an empty name; dlopen names it with null.
  const char* name = module->l_name && *module->l_name ? module->l_name : nullptr;
  // RTLD_NOLOAD loads nothing new and gives null if the module is not resident. Each successful
  // call adds a reference that only a dlclose takes back.
  return ::dlopen(name, RTLD_NOW | RTLD_NOLOAD);
}

}  // namespace zm::utils
