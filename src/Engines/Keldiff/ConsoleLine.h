#pragma once
// The diff library's progress and failure lines go to the process's standard
// output, one flushed line each. They are written as UTF-8: a wide-oriented
// stdout would silence every narrow write of the rest of the process.

#include "Base/Text/String.h"

namespace keldiff {

void WriteConsoleLine(const zm::String& text);

}  // namespace keldiff
