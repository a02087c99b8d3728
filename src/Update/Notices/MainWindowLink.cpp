/*
 * Holds the main window reference under a mutex and posts through a copy of it, so that the lock
 * is already released when the platform call runs.
 */
#include "Update/Notices/MainWindowLink.h"

#include <mutex>
#include <utility>

namespace {

std::mutex theLock;
zm::platform::WindowRef theMainWindow;

}  // namespace

void SetApplicationMainWindow(zm::platform::WindowRef window) {
  std::lock_guard<std::mutex> guard(theLock);
  theMainWindow = std::move(window);
}

bool PostToMainWindow(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  zm::platform::WindowRef window;
  {
    std::lock_guard<std::mutex> guard(theLock);
    window = theMainWindow;
  }
  return zm::platform::PostToWindow(window, message, wparam, lparam);
}
