/*
 * Looks up a function in a program module by name and logs the loader's reason when there is none.
 */
#include "Base/Process/ViewsModule.h"

#include "Base/Log/Log.h"
#include "Platform/Processes/ProgramModule.h"

namespace zm::utils {

void* FindViewsEntry(const std::string& module, const char* function) {
  std::string why;
  void* entry = platform::LoadProgramModuleFunction(module, function, why);
  // %S because why is narrow text inside a wide format.
  if (!entry) WriteLog(LOG_ERROR, String::Format(L"The window views cannot be loaded: %S", why.c_str()));
  return entry;
}

}  // namespace zm::utils
