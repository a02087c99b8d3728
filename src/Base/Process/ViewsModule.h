#pragma once
// A program's window views, a module in the program's folder
// (Platform/Processes/ProgramModule.h) that it loads when it first makes a
// window: the entry function the module exports.

#include <string>

namespace zm::utils {

// Null, with a logged reason, when the module is missing, does not load or
// lacks the function.
void* FindViewsEntry(const std::string& module, const char* function);

}  // namespace zm::utils
