/*
 * Opens a private connection to the system bus and makes blocking calls on it, reporting trouble
 * as a BusFailure instead of a GError. GIO functions are reached through the table Gio() returns:
 * the constructor handles a missing library, and later code uses the table only once a connection
 * exists. Both public calls end in pvt_Call and differ in whether they pass a place for
 * descriptors. A failure is written only when something fails, so callers test the connection or
 * the reply first.
 */
#include "Platform/Desktop/SystemBus.h"

#include "Platform/Desktop/GioLibrary.h"

namespace zm::platform {
namespace {

// Frees the GError on every way out of the scope. Out() serves one call, since GLib expects the
// pointer to be null when a call starts.
class OwnedError {
 public:
  ~OwnedError() {
    if (error_) g_error_free(error_);
  }
  GError** Out() { return &error_; }
  const GError* Get() const { return error_; }

 private:
  GError* error_ = nullptr;
};

BusFailure NoBus(const GError* error) {
  BusFailure failure;
  failure.noBus = true;
  failure.message = error && error->message ? error->message : "no system bus";
  return failure;
}

// error must not be null, since it is queried and copied. An error raised on this side, such as
// GIO's own time-out, has no remote name, so name stays empty.
BusFailure FailureOf(const GioLibrary& gio, const GError* error) {
  BusFailure failure;
  if (gchar* remote = gio.dbus_error_get_remote_error(error)) {
    failure.name = remote;
    g_free(remote);
  }
  // The message without GDBus's "GDBus.Error:<name>: " in front.
  GError* copy = g_error_copy(error);
  gio.dbus_error_strip_remote_error(copy);
  failure.message = copy->message ? copy->message : "";
  g_error_free(copy);
  return failure;
}

}  // namespace

std::string BusFailure::Described() const { return name.empty() ? message : name + ": " + message; }

bool BusFailure::Absent() const {
  return noBus || name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
         name == "org.freedesktop.DBus.Error.NameHasNoOwner";
}

SystemBusConnection::SystemBusConnection(BusFailure& failure) {
  const GioLibrary* gio = Gio();
  if (!gio) {
    failure = NoBus(nullptr);
    // Replaces the general text with the load failure; noBus stays set, so Absent() is true here
    // too.
    failure.message = GioLoadFailure();
    return;
  }
  OwnedError error;
  gchar* address = gio->dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, error.Out());
  if (!address) {
    failure = NoBus(error.Get());
    return;
  }
  // Connecting by address gives an unshared connection; the message-bus flag makes GIO send the
  // Hello that the bus expects before other calls.
  connection_ = gio->dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error.Out());
  g_free(address);
  if (!connection_) failure = NoBus(error.Get());
}

SystemBusConnection::~SystemBusConnection() {
  // A connection was made through GIO, which is then loaded.
  if (connection_) Gio()->object_unref(connection_);
}

BusReply SystemBusConnection::Call(const char* busName, const char* path, const char* interface, const char* method,
                                   GVariant* parameters, const char* replyType, GDBusCallFlags flags, int timeoutMs,
                                   BusFailure& failure) const {
  return pvt_Call(busName, path, interface, method, parameters, replyType, flags, timeoutMs, nullptr, failure);
}

BusReply SystemBusConnection::CallForDescriptors(const char* busName, const char* path, const char* interface,
                                                 const char* method, GVariant* parameters, const char* replyType,
                                                 int timeoutMs, GUnixFDList** descriptors,
                                                 BusFailure& failure) const {
  *descriptors = nullptr;
  return pvt_Call(busName, path, interface, method, parameters, replyType, G_DBUS_CALL_FLAGS_NONE, timeoutMs,
                  descriptors, failure);
}

BusReply SystemBusConnection::pvt_Call(const char* busName, const char* path, const char* interface,
                                       const char* method, GVariant* parameters, const char* replyType,
                                       GDBusCallFlags flags, int timeoutMs, GUnixFDList** descriptors,
                                       BusFailure& failure) const {
  if (!connection_) {
    // Sinking and then releasing frees a floating value, so parameters are consumed here just as a
    // real call would consume them.
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    failure = NoBus(nullptr);
    return nullptr;
  }
  const GioLibrary& gio = *Gio();
  OwnedError error;
  // Without a place for descriptors this is the plain call.
  GVariant* reply = gio.dbus_connection_call_with_unix_fd_list_sync(
      connection_, busName, path, interface, method, parameters, replyType ? G_VARIANT_TYPE(replyType) : nullptr,
      flags, timeoutMs, nullptr, descriptors, nullptr, error.Out());
  if (!reply) failure = FailureOf(gio, error.Get());
  return BusReply(reply);
}

}  // namespace zm::platform
