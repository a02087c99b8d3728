#pragma once
// The coder's own header. It has no C++ guard, and its struct layouts depend
// on the size definitions that the xdelta3 build target publishes.

extern "C" {
#include <xdelta3.h>
}
