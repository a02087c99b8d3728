#pragma once
// The virtual desktop a GUI test program reruns itself in.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/Processes/ProcessImage.h"
#include "support/Processes/ChildProcess.h"

namespace zm::testing {

// The desktop of a GUI test program that runs itself again inside it: a
// virtual display (Xvfb), with a session bus of its own when asked
// (dbus-run-session). The variable tells the run inside where it is. The
// server picks its own free display number (-displayfd): test programs
// that start at once never meet on one display, as xvfb-run -a's guess
// from the lock files lets them.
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
    ChildOptions serverOptions;
    serverOptions.error = ChildStream::Null();
    serverOptions.searchPath = true;
    ChildProcess server({"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"}, serverOptions);
    // The number comes once the server takes connections; a busy machine
    // may take a while to start it.
    const std::string number = server.ReadLine(120000);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start (scripts/setup.sh installs it)";

    std::vector<std::string> args;
    if (sessionBus) args = {"dbus-run-session", "--"};
    args.insert(args.end(), {self, "--gtest_filter=" + filter});
    ChildOptions options;
    options.output = ChildStream::Inherit();
    options.unset = {"XAUTHORITY"};
    options.set = {{variable, "1"}, {"DISPLAY", ":" + number}};
    options.searchPath = true;
    ChildProcess session(std::move(args), options);
    const bool started = session.Started();
    const int status = started ? session.Wait() : -1;
    server.Signal(SIGTERM);
    if (!server.WaitFor(std::chrono::seconds(30))) server.Kill();
    ASSERT_TRUE(started) << "dbus-run-session is missing (scripts/setup.sh installs it)";
    EXPECT_EQ(session.ExitCode(), 0) << "the run inside the session failed: " << status;
  }
};

}  // namespace zm::testing
