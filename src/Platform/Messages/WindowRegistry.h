#pragma once
// The top-level windows of our own programs, one file per window in
// "<runtime folder>/windows". It stands in for the desktop's window list
// where one instance looks for another's window and asks it to come
// forward. The UI registers its windows and serves activation requests.

#include <sys/types.h>

#include <string>
#include <vector>

#include "Platform/Errors/SystemError.h"

namespace zm::platform {

struct TopLevelWindow {
  // Names the entry; unique per window.
  std::string id;
  pid_t pid = 0;
  std::string className;
  std::string title;
  // The window holds child windows (the page, controls).
  bool hasChildren = false;
};

// Adds a window of this process.
bool RegisterTopLevelWindow(const std::string& className, const std::string& title, bool hasChildren, std::string& id,
                            SystemError& error);
void UnregisterTopLevelWindow(const std::string& id);

// The windows of live processes, in the order they were registered per
// process, processes by id.
bool ListTopLevelWindows(std::vector<TopLevelWindow>& windows, SystemError& error);

// Asks the owner to restore the window, raise it and give it the focus.
bool RequestActivation(const std::string& id, SystemError& error);
// For the owner: true once per request made since the last call.
bool TakeActivationRequest(const std::string& id);

}  // namespace zm::platform
