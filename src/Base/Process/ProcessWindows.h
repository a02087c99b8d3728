#pragma once
// Finding another running instance of our programs and bringing its window
// forward, and whether this program's main window exists yet.

#include <cstdint>
#include <optional>

#include "Base/Text/String.h"
#include "Platform/Messages/WindowRegistry.h"

namespace zm::utils {

// The id of another process whose executable path contains the text (case
// ignored); 0 when there is none. Never the own process.
std::uint32_t FindProcessByPath(const wchar_t* text);

// The process's first registered top-level window that has child windows.
// 0 when one was found; ERROR_NOT_FOUND when there is none, or the error of
// reading the window list.
std::uint32_t FindProcessWindow(std::uint32_t processId, std::optional<platform::TopLevelWindow>& window);

// 0 when the window was found and asked to come forward (restored, raised,
// focused by its owner); otherwise the error of the search or the request.
std::uint32_t ActivateProcessWindow(std::uint32_t processId);

// The UI tells whether the application object and its main window exist.
void SetMainWindowProbe(bool (*hasMainWindow)());

// True until the probe says that the main window exists.
bool HasNoMainWindow();

}  // namespace zm::utils
