#pragma once
// The login manager (logind) played by dbusmock on a private system bus,
// and the inhibitor locks it lists. The stand-in sends no signal when a
// lock goes, so a test that waits for that watches the list instead.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/Desktop/PrivateSystemBus.h"

namespace zm::testing {

class LoginManagerLocks {
 public:
  static constexpr const char* kName = "org.freedesktop.login1";

  explicit LoginManagerLocks(PrivateSystemBus& bus) : bus_(bus) {
    started_ = bus_.Started() && bus_.StartService("logind", kName);
  }
  bool Started() const { return started_; }

  // The locks as gdbus prints them, e.g.
  // "([('sleep:idle', 'who', 'why', 'block', uint32 1000, uint32 123456)],)";
  // empty when the list could not be read.
  std::string List() {
    const auto [ok, reply] =
        bus_.Call(kName, "/org/freedesktop/login1", "org.freedesktop.login1.Manager.ListInhibitors");
    return ok ? reply : std::string();
  }

  // How many locks are listed for that kind, holder, reason and mode; -1
  // when the list could not be read.
  int Count(const std::string& what, const std::string& who, const std::string& why, const std::string& mode) {
    const std::string list = List();
    if (list.empty()) return -1;
    const std::string entry = "('" + what + "', '" + who + "', '" + why + "', '" + mode + "'";
    int count = 0;
    for (std::size_t at = list.find(entry); at != std::string::npos; at = list.find(entry, at + 1)) ++count;
    return count;
  }
  bool IsEmpty() { return List().find("[]") != std::string::npos; }

  // Until no lock is listed; false when one still is at the deadline.
  bool WaitUntilEmpty(std::chrono::seconds deadline = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      if (IsEmpty()) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      // Each look starts a gdbus; a short pause keeps from spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  PrivateSystemBus& bus_;
  bool started_ = false;
};

}  // namespace zm::testing
