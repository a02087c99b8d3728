#pragma once
// Starting the own program again, and the module that holds our code.

#include "Base/Text/String.h"

namespace zm::utils {

// Starts a new instance of the own executable in the current folder with
// the parameters (a command-line text), or with the own arguments when
// parameters is null: handed over as the vector they are, so each arrives
// whole. There is no elevation on this platform: elevated is refused with a
// log line.
bool RunSelf(bool elevated, const wchar_t* parameters);

// The loaded module that contains this code (the program itself or the
// shared library), its reference count raised; null when unknown.
void* GetOwnModuleHandle();

}  // namespace zm::utils
