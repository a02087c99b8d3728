#pragma once
// Modules that ship beside the program (its window views): looked for only
// in the folder of the running program's own file, never along a search
// path or under a name from outside, and kept loaded for the process's life.

#include <string>

namespace zm::platform {

// The address of the function the module file moduleName in the program's
// folder exports as functionName; null, with the reason in why, when the
// module is missing, does not load or lacks the function. The module's
// symbols join the process's global scope, as a linked library's would.
void* LoadProgramModuleFunction(const std::string& moduleName, const char* functionName, std::string& why);

}  // namespace zm::platform
