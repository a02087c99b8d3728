#pragma once
// A system bus of the test's own, with the desktop's system services played
// by python3-dbusmock: code that talks to logind or firewalld meets a real
// bus and a real peer, and the machine's own services are never touched.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/Processes/ChildProcess.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace zm::testing {

class PrivateSystemBus {
 public:
  static constexpr const char* kAddressVariable = "DBUS_SYSTEM_BUS_ADDRESS";

  // Starts the bus daemon and points this process's system-bus address at
  // it (put back when the bus ends). The daemon prints its address once it
  // listens, so the bus is ready when the constructor returns.
  PrivateSystemBus() {
    address_ = "unix:path=" + (folder_.path() / "system_bus_socket").string();
    ChildOptions options;
    options.searchPath = true;
    // It complains of the file limit it may not raise; nothing else to say.
    options.error = ChildStream::Null();
    daemon_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_,
                                 "--print-address=1"},
        options);
    if (!daemon_->Started() || daemon_->ReadLine().empty()) {
      ADD_FAILURE() << "dbus-daemon did not start (scripts/setup.sh installs dbus)";
      return;
    }
    environment_ = std::make_unique<ScopedEnvironment>(kAddressVariable, address_);
  }

  ~PrivateSystemBus() {
    // Services first, so none outlives the bus it was on.
    services_.clear();
    daemon_.reset();
  }
  PrivateSystemBus(const PrivateSystemBus&) = delete;
  PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

  bool Started() const { return environment_ != nullptr; }
  const std::string& Address() const { return address_; }
  // For a child process that should use this bus.
  std::pair<std::string, std::string> Variable() const { return {kAddressVariable, address_}; }

  // Starts a dbusmock service from a template (a template dbusmock ships,
  // such as "logind", or the path of a template file of ours) with its
  // parameters as JSON, and returns once the service owns its bus name.
  bool StartService(const std::string& templateName, const std::string& busName,
                    const std::string& parameters = {}) {
    std::vector<std::string> args = {kPython, "-m", "dbusmock", "--system", "--template", templateName};
    if (!parameters.empty()) args.insert(args.end(), {"--parameters", parameters});
    ChildOptions options;
    options.output = ChildStream::Null();
    options.set = {Variable()};
    services_.push_back(std::make_unique<ChildProcess>(std::move(args), options));
    if (!services_.back()->Started()) return false;
    // Waits on the bus for the name to be owned: no sampling.
    return Gdbus({"wait", "--system", "--timeout", "60", busName}).first;
  }

  // One method call on this bus ("gdbus call"); the reply as gdbus prints
  // it, or nothing when the call failed.
  std::pair<bool, std::string> Call(const std::string& destination, const std::string& objectPath,
                                    const std::string& method, const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> args = {"call",       "--system",   "--dest", destination, "--object-path",
                                     objectPath, "--method", method};
    args.insert(args.end(), arguments.begin(), arguments.end());
    return Gdbus(std::move(args));
  }

 private:
  static constexpr const char* kPython = "/usr/bin/python3";

  std::pair<bool, std::string> Gdbus(std::vector<std::string> args) {
    args.insert(args.begin(), "gdbus");
    ChildOptions options;
    options.searchPath = true;
    options.error = ChildStream::Null();
    options.set = {Variable()};
    ChildProcess tool(std::move(args), options);
    std::string output;
    for (std::string line = tool.ReadLine(60000); !line.empty(); line = tool.ReadLine(60000)) output += line + "\n";
    tool.Wait();
    return {tool.ExitCode() == 0, output};
  }

  TempFolder folder_;
  std::string address_;
  std::unique_ptr<ChildProcess> daemon_;
  std::unique_ptr<ScopedEnvironment> environment_;
  std::vector<std::unique_ptr<ChildProcess>> services_;
};

}  // namespace zm::testing
