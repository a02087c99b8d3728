#pragma once
// The virtual desktop a GUI test program reruns itself in.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/Processes/ProcessImage.h"
#include "support/Desktop/XvfbServer.h"
#include "support/Processes/ChildProcess.h"

namespace zm::testing {

// The desktop of a GUI test program that runs itself again inside it: a
// virtual display (Xvfb), with a session bus of its own when asked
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
    const XvfbServer server(screen);
    ASSERT_FALSE(server.Name().empty()) << "Xvfb did not start (scripts/setup.sh installs it)";

    std::vector<std::string> args;
    if (sessionBus) args = {"dbus-run-session", "--"};
    args.insert(args.end(), {self, "--gtest_filter=" + filter});
    ChildOptions options;
    options.output = ChildStream::Inherit();
    options.unset = {"XAUTHORITY"};
    options.set = {{variable, "1"}, {"DISPLAY", server.Name()}};
    options.searchPath = true;
    ChildProcess session(std::move(args), options);
    ASSERT_TRUE(session.Started()) << "the session did not start (scripts/setup.sh installs dbus-run-session)";
    const int status = session.Wait();
    EXPECT_EQ(session.ExitCode(), 0) << "the run inside the session failed: " << status;
  }
};

}  // namespace zm::testing
