#pragma once
// A virtual display of its own: an Xvfb that picks a free display number
// itself (-displayfd), so servers started at once never meet on one number,
// as guesses from the lock files (xvfb-run -a) let them. Local connections
// need no cookie. The server stops when this goes.

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>

#include "support/Processes/ChildProcess.h"

namespace zm::testing {

class XvfbServer {
 public:
  explicit XvfbServer(const std::string& screen = "1024x768x24") {
    ChildOptions options;
    options.error = ChildStream::Null();
    options.searchPath = true;
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"}, options);
    // The number comes once the server takes connections; a busy machine
    // may take a while to start it.
    const std::string number = server_->ReadLine(120000);
    if (!number.empty()) name_ = ":" + number;
  }
  ~XvfbServer() {
    server_->Signal(SIGTERM);
    if (!server_->WaitFor(std::chrono::seconds(30))) server_->Kill();
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // The display's name (":<number>"); empty when the server did not start.
  const std::string& Name() const { return name_; }

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string name_;
};

}  // namespace zm::testing
