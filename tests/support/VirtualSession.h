#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/Processes/ProcessImage.h"

extern char** environ;

namespace zm::testing {

// The desktop of a GUI test program that runs itself again inside it: a
// virtual display (xvfb-run), with a session bus of its own when asked
// (dbus-run-session). The variable tells the run inside where it is.
struct VirtualSession {
  const char* variable;
  const char* screen = "1024x768x24";
  bool sessionBus = false;

  bool Inside() const { return std::getenv(variable) != nullptr; }

  // Reruns this test program in the session with the filter given and
  // expects it to pass there.
  void Run(const std::string& filter) const {
    std::string self;
    ASSERT_TRUE(zm::platform::ExecutablePath(0, self));
    std::vector<std::string> args = {"xvfb-run", "-a", "-s", std::string("-screen 0 ") + screen};
    if (sessionBus) args.insert(args.end(), {"dbus-run-session", "--"});
    args.insert(args.end(), {self, "--gtest_filter=" + filter});
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::setenv(variable, "1", 1);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "xvfb-run", nullptr, nullptr, argv.data(), environ);
    ::unsetenv(variable);
    ASSERT_EQ(spawned, 0) << "xvfb-run is missing (scripts/setup.sh installs it)";
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run inside the session failed: " << status;
  }
};

}  // namespace zm::testing
