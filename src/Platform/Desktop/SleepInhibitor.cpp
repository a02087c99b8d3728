#include "Platform/Desktop/SleepInhibitor.h"

#include <fcntl.h>
#include <gio/gio.h>

#include <memory>

#include "Platform/Desktop/GioLibrary.h"
#include "Platform/Desktop/SystemBus.h"

namespace zm::platform {
namespace {

constexpr char kLoginManager[] = "org.freedesktop.login1";
constexpr char kLoginManagerPath[] = "/org/freedesktop/login1";
constexpr char kLoginManagerInterface[] = "org.freedesktop.login1.Manager";
// Suspend and the idle action both wait; shutdown stays the user's choice.
constexpr char kInhibitWhat[] = "sleep:idle";
constexpr char kInhibitMode[] = "block";
// The login manager answers at once; a hung one must not hold the caller.
constexpr int kCallTimeoutMs = 5000;

// Only what came through GIO is released, so GIO is loaded by then.
struct GObjectUnref {
  void operator()(gpointer object) const { Gio()->object_unref(object); }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

bool FailWith(std::string* error, const char* what, const std::string& cause) {
  if (error) {
    *error = what;
    if (!cause.empty()) *error += ": " + cause;
  }
  return false;
}

}  // namespace

bool SleepInhibitor::Hold(const std::string& who, const std::string& why, std::string* error) {
  if (IsHeld()) return true;
  BusFailure failure;
  GUnixFDList* received = nullptr;
  BusReply reply;
  {
    // The lock is the descriptor, not the connection: the connection goes
    // as soon as the answer is in.
    const SystemBusConnection connection(failure);
    if (!connection.Connected()) return FailWith(error, "Cannot connect to the system bus", failure.message);
    reply = connection.CallForDescriptors(
        kLoginManager, kLoginManagerPath, kLoginManagerInterface, "Inhibit",
        g_variant_new("(ssss)", kInhibitWhat, who.c_str(), why.c_str(), kInhibitMode), "(h)", kCallTimeoutMs,
        &received, failure);
  }
  const std::unique_ptr<GUnixFDList, GObjectUnref> descriptors(received);
  if (!reply) return FailWith(error, "The login manager did not give a sleep lock", failure.Described());

  gint32 index = -1;
  g_variant_get(reply.get(), "(h)", &index);
  if (!descriptors) return FailWith(error, "The login manager's answer carried no lock", {});
  // A copy of our own; the list closes its own when it goes.
  GError* copyFailure = nullptr;
  const int lock = Gio()->unix_fd_list_get(descriptors.get(), index, &copyFailure);
  const std::unique_ptr<GError, GErrorFree> copyError(copyFailure);
  if (lock < 0) {
    return FailWith(error, "The login manager's answer carried no lock",
                    copyError && copyError->message ? copyError->message : "");
  }
  // A program started while the lock is held must not keep it alive.
  ::fcntl(lock, F_SETFD, FD_CLOEXEC);
  lock_.Reset(lock);
  return true;
}

}  // namespace zm::platform
