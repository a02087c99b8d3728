#include "Platform/Firewall/FirewalldClient.h"

#include <gio/gio.h>

#include <memory>

namespace zm::platform::firewall {
namespace {

constexpr const char* kBusName = "org.fedoraproject.FirewallD1";
constexpr const char* kPath = "/org/fedoraproject/FirewallD1";
constexpr const char* kInterface = "org.fedoraproject.FirewallD1";
constexpr const char* kZoneInterface = "org.fedoraproject.FirewallD1.zone";
constexpr const char* kConfigPath = "/org/fedoraproject/FirewallD1/config";
constexpr const char* kConfigInterface = "org.fedoraproject.FirewallD1.config";
constexpr const char* kConfigZoneInterface = "org.fedoraproject.FirewallD1.config.zone";

// Questions are answered at once; a change may wait for the user to answer
// polkit's password prompt, so it is given the time a person needs.
constexpr int kQuestionTimeoutMs = 5000;
constexpr int kChangeTimeoutMs = 120000;

struct BusConnectionUnref {
  void operator()(GDBusConnection* connection) const { g_object_unref(connection); }
};
using BusConnection = std::unique_ptr<GDBusConnection, BusConnectionUnref>;

struct FirewalldReplyUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using FirewalldReply = std::unique_ptr<GVariant, FirewalldReplyUnref>;

class BusError {
 public:
  ~BusError() {
    if (error_) g_error_free(error_);
  }
  GError** Out() { return &error_; }
  const GError* Get() const { return error_; }

 private:
  GError* error_ = nullptr;
};

HostAnswer FirewalldAnswer(HostOutcome outcome, std::string text) { return HostAnswer{outcome, std::move(text)}; }

bool NameContains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// What a failed call means: firewalld or the bus missing, a refusal by
// polkit or the bus's policy, "already enabled" (done), or a failure.
HostAnswer FromBusError(const GError* error) {
  std::string name;
  if (gchar* remote = g_dbus_error_get_remote_error(error)) {
    name = remote;
    g_free(remote);
  }
  // The message without GDBus's "GDBus.Error:<name>: " in front.
  GError* copy = g_error_copy(error);
  g_dbus_error_strip_remote_error(copy);
  const std::string message = copy->message ? copy->message : "";
  g_error_free(copy);
  const std::string described = name.empty() ? message : name + ": " + message;
  if (name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner") {
    return FirewalldAnswer(HostOutcome::NotRunning, described);
  }
  if (NameContains(name, ".AccessDenied") || NameContains(name, "NotAuthorized")) {
    return FirewalldAnswer(HostOutcome::AccessDenied, described);
  }
  if (name == "org.fedoraproject.FirewallD1.Exception" && message.rfind("ALREADY_ENABLED", 0) == 0) {
    return FirewalldAnswer(HostOutcome::Done, message);
  }
  return FirewalldAnswer(HostOutcome::Failed, described);
}

// A connection of its own to the system bus of the moment, so a bus a test
// starts (and its address) is honoured every time.
BusConnection ConnectSystemBus(HostAnswer& failure) {
  BusError error;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, error.Out());
  if (!address) {
    failure = FirewalldAnswer(HostOutcome::NotRunning, error.Get() ? error.Get()->message : "no system bus");
    return nullptr;
  }
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error.Out());
  g_free(address);
  if (!connection) {
    // No bus to reach: nothing on it can filter either.
    failure = FirewalldAnswer(HostOutcome::NotRunning, error.Get() ? error.Get()->message : "no system bus");
    return nullptr;
  }
  return BusConnection(connection);
}

FirewalldReply CallFirewalld(GDBusConnection* connection, const char* path, const char* interface, const char* method,
           GVariant* parameters, const char* replyType, bool change, HostAnswer& failure) {
  BusError error;
  // A firewalld that is not running is not started for a question.
  const auto flags = static_cast<GDBusCallFlags>(
      change ? G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION : G_DBUS_CALL_FLAGS_NO_AUTO_START);
  GVariant* reply = g_dbus_connection_call_sync(connection, kBusName, path, interface, method, parameters,
                                                replyType ? G_VARIANT_TYPE(replyType) : nullptr, flags,
                                                change ? kChangeTimeoutMs : kQuestionTimeoutMs, nullptr,
                                                error.Out());
  if (!reply) failure = FromBusError(error.Get());
  return FirewalldReply(reply);
}

}  // namespace

HostAnswer FirewalldClient::DefaultZone() {
  HostAnswer answer;
  const BusConnection connection = ConnectSystemBus(answer);
  if (!connection) return answer;
  const FirewalldReply reply =
      CallFirewalld(connection.get(), kPath, kInterface, "getDefaultZone", nullptr, "(s)", false, answer);
  if (!reply) return answer;
  const gchar* zone = nullptr;
  g_variant_get(reply.get(), "(&s)", &zone);
  return FirewalldAnswer(HostOutcome::Done, zone);
}

HostAnswer FirewalldClient::AddRuntimePort(const std::string& zone, const std::string& port,
                                          const std::string& protocol) {
  HostAnswer answer;
  const BusConnection connection = ConnectSystemBus(answer);
  if (!connection) return answer;
  // A time-out of 0 keeps the port open until firewalld reloads.
  const FirewalldReply reply = CallFirewalld(connection.get(), kPath, kZoneInterface, "addPort",
                           g_variant_new("(sssi)", zone.c_str(), port.c_str(), protocol.c_str(), 0), "(s)", true,
                           answer);
  if (!reply && answer.outcome != HostOutcome::Done) return answer;
  return FirewalldAnswer(HostOutcome::Done, zone);
}

HostAnswer FirewalldClient::AddPermanentPort(const std::string& zone, const std::string& port,
                                            const std::string& protocol) {
  HostAnswer answer;
  const BusConnection connection = ConnectSystemBus(answer);
  if (!connection) return answer;
  const FirewalldReply found = CallFirewalld(connection.get(), kConfigPath, kConfigInterface, "getZoneByName",
                           g_variant_new("(s)", zone.c_str()), "(o)", false, answer);
  if (!found) return answer;
  const gchar* zonePath = nullptr;
  g_variant_get(found.get(), "(&o)", &zonePath);
  const FirewalldReply reply = CallFirewalld(connection.get(), zonePath, kConfigZoneInterface, "addPort",
                           g_variant_new("(ss)", port.c_str(), protocol.c_str()), "()", true, answer);
  if (!reply && answer.outcome != HostOutcome::Done) return answer;
  return FirewalldAnswer(HostOutcome::Done, zone);
}

}  // namespace zm::platform::firewall
