#pragma once
// The system bus as the platform's clients of system services reach it
// (firewalld, systemd, logind): a connection of their own to the bus of the
// moment ($DBUS_SYSTEM_BUS_ADDRESS when set), so a bus a test starts is
// honoured each time, and calls that always have a time-out. Failures come
// back as the D-Bus error's name and message.

#include <gio/gio.h>

#include <memory>
#include <string>

namespace zm::platform {

struct BusFailure {
  // No bus to reach at all.
  bool noBus = false;
  // The D-Bus error's name, empty when it has none.
  std::string name;
  std::string message;

  // "<name>: <message>", or the message alone.
  std::string Described() const;
  // The bus, or the service asked, is not there.
  bool Absent() const;
};

struct BusReplyUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using BusReply = std::unique_ptr<GVariant, BusReplyUnref>;

class SystemBusConnection {
 public:
  // Connects at once; when that fails Connected() is false and failure says
  // why.
  explicit SystemBusConnection(BusFailure& failure);
  ~SystemBusConnection();
  SystemBusConnection(const SystemBusConnection&) = delete;
  SystemBusConnection& operator=(const SystemBusConnection&) = delete;

  bool Connected() const { return connection_ != nullptr; }

  // One call; a floating parameters value is taken. Null on failure, with
  // failure filled in.
  BusReply Call(const char* busName, const char* path, const char* interface, const char* method,
                GVariant* parameters, const char* replyType, GDBusCallFlags flags, int timeoutMs,
                BusFailure& failure) const;
  // The same for a method that answers with file descriptors: they come in
  // *descriptors (null when none came).
  BusReply CallForDescriptors(const char* busName, const char* path, const char* interface, const char* method,
                              GVariant* parameters, const char* replyType, int timeoutMs, GUnixFDList** descriptors,
                              BusFailure& failure) const;

 private:
  // Both of the above; descriptors may be null when none are wanted.
  BusReply pvt_Call(const char* busName, const char* path, const char* interface, const char* method,
                    GVariant* parameters, const char* replyType, GDBusCallFlags flags, int timeoutMs,
                    GUnixFDList** descriptors, BusFailure& failure) const;

  GDBusConnection* connection_ = nullptr;
};

}  // namespace zm::platform
