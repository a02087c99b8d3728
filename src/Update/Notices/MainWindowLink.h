#pragma once
// How workers reach the application's main window: the launcher's
// application object names its main window here once it exists and takes
// it back when it goes. Until then, and after, every post is dropped.

#include <cstdint>

#include "Platform/Messages/MessageTarget.h"

// An empty reference takes the main window back.
void SetApplicationMainWindow(zm::platform::WindowRef window);

// Posts to the main window from any thread; false when there is none or
// the post failed.
bool PostToMainWindow(std::uint32_t message, std::uintptr_t wparam = 0, std::intptr_t lparam = 0);
