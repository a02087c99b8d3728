// Every test program runs with its own per-user state: runtime folder,
// configuration folder (which holds the registry file and autostart entries)
// and state folder (where a launcher logs when its game folder is closed to it), and message boxes that answer at once,
// so tests never touch the real user's files or wait for a click. The
// system bus points at nothing, so no test asks the machine's own system
// services (logind, firewalld); tests of those bring a bus of their own.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  std::string pattern = (std::filesystem::temp_directory_path() / "zmtest-home-XXXXXX").string();
  const bool made = ::mkdtemp(pattern.data()) != nullptr;
  if (made) {
    const std::filesystem::path home = pattern;
    ::setenv("VELMORA_RUNTIME_DIR", (home / "run").c_str(), 0);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 0);
    ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 0);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (home / "no_system_bus").string()).c_str(), 0);
  }
  ::setenv("VELMORA_NONINTERACTIVE", "1", 0);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (made) {
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
  }
  return result;
}
