#include "Platform/Desktop/SleepInhibitor.h"

#include <fcntl.h>
#include <gio/gio.h>

#include <memory>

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

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GVariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

bool FailWith(std::string* error, const char* what, const GError* cause) {
  if (error) {
    *error = what;
    if (cause && cause->message) *error += std::string(": ") + cause->message;
  }
  return false;
}

// A connection of our own rather than GLib's shared one, so the bus the
// environment names now is the one asked.
GObjectPtr<GDBusConnection> ConnectSystemBus(std::string* error) {
  GError* failure = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &failure);
  if (!address) {
    FailWith(error, "No system bus address", GErrorPtr(failure).get());
    return nullptr;
  }
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &failure);
  g_free(address);
  if (!connection) FailWith(error, "Cannot connect to the system bus", GErrorPtr(failure).get());
  return GObjectPtr<GDBusConnection>(connection);
}

}  // namespace

bool SleepInhibitor::Hold(const std::string& who, const std::string& why, std::string* error) {
  if (IsHeld()) return true;
  GObjectPtr<GDBusConnection> connection = ConnectSystemBus(error);
  if (!connection) return false;

  GError* failure = nullptr;
  GUnixFDList* received = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      connection.get(), kLoginManager, kLoginManagerPath, kLoginManagerInterface, "Inhibit",
      g_variant_new("(ssss)", kInhibitWhat, who.c_str(), why.c_str(), kInhibitMode), G_VARIANT_TYPE("(h)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &received, nullptr, &failure);
  const GObjectPtr<GUnixFDList> descriptors(received);
  // The lock is the descriptor, not the connection: the connection goes now.
  g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
  if (!reply) return FailWith(error, "The login manager did not give a sleep lock", GErrorPtr(failure).get());
  const std::unique_ptr<GVariant, GVariantUnref> owned(reply);

  gint32 index = -1;
  g_variant_get(reply, "(h)", &index);
  if (!descriptors) return FailWith(error, "The login manager's answer carried no lock", nullptr);
  // A copy of our own; the list closes its own when it goes.
  const int lock = g_unix_fd_list_get(descriptors.get(), index, &failure);
  if (lock < 0) return FailWith(error, "The login manager's answer carried no lock", GErrorPtr(failure).get());
  // A program started while the lock is held must not keep it alive.
  ::fcntl(lock, F_SETFD, FD_CLOEXEC);
  lock_.Reset(lock);
  return true;
}

}  // namespace zm::platform
