#pragma once
// Starting the own program again, and the module that holds our code.

#include "Base/Text/String.h"

namespace zm::utils {

// Starts a new instance of the own executable in the current folder with
// the parameters, or with the own arguments joined by single blanks when
// parameters is null (so an argument with a blank arrives split). There is
// no elevation on this platform: elevated is refused with a log line.
bool RunSelf(bool elevated, const wchar_t* parameters);

// The loaded module that contains this code (the program itself or the
// shared library), its reference count raised; null when unknown.
void* GetOwnModuleHandle();

}  // namespace zm::utils
