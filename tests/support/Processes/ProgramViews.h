#pragma once
// The window views module a program loads from its own folder: a test that
// runs a copy of a built program links the module in beside the copy, as an
// installation ships it.

#include <filesystem>

namespace zm::testing {

// What of a process's mapped files shows that it loaded the window views:
// the modules themselves or the toolkit, web engine and desktop libraries
// they bring.
inline constexpr const char* kWindowLibraries[] = {
    "Views.so", "libgtk-3.so", "libgdk-3.so", "libwebkit2gtk-", "libjavascriptcoregtk-", "libayatana-appindicator3",
    "libnotify.so"};

inline void LinkViewsBeside(const std::filesystem::path& builtProgram, const std::filesystem::path& copy,
                            const char* module) {
  const std::filesystem::path beside = copy.parent_path() / module;
  if (std::filesystem::is_symlink(beside)) return;
  std::filesystem::create_symlink(std::filesystem::absolute(builtProgram).parent_path() / module,
                                  beside);
}

}  // namespace zm::testing
